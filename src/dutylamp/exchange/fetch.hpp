// The exchange with the roster service: the request chain from the
// endpoint through any redirects to the final response, whose body goes
// on decoded as it arrives. Judging the status and the body is the run's:
// nothing here prints or ends the process.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "dutylamp/base/result.hpp"
#include "dutylamp/exchange/body_sink.hpp"
#include "dutylamp/exchange/proxy.hpp"
#include "dutylamp/exchange/settings.hpp"
#include "dutylamp/exchange/transport.hpp"

namespace dutylamp {

// The last response of the chain, after any redirects.
struct FinalResponse {
  int status = 0;
  std::string statusText;  // "404 Not Found", as the server sent it
};

// GETs `settings.endpoint` through `transport`, following redirects itself
// (see redirect.hpp), with the proxy chosen per request from `proxies`.
// The first request goes to `settings.endpoint` as written, with its own
// Host of `settings.host` as written (port included, even a default one)
// and, through a proxy, `settings.endpoint` as written on the request line;
// follow-ups carry libcurl's Host and request line for their URL. After Host, each request
// carries User-Agent, Authorization (while CredentialScope allows it),
// Accept-Encoding: gzip and, on follow-ups, Referer; libcurl's own Accept
// and Proxy-Connection are removed.
// A 200 response's body goes to `body` as it arrives, gzip-decoded when so
// coded; no other response's body does, and no body is kept here.
// Fails with "GET <url>: <cause>", <url> being the request that failed
// without userinfo (for the redirect limit, the last Location as received),
// both written as appendReportSafe writes them ('|' and control bytes as
// \xNN): for a transport error, a proxy refusal, a 301/302/303 without
// Location, a Location that cannot be followed, the redirect limit, and a
// corrupt gzip body of a 200 response; a gzip body cut short or followed by
// garbage has given `body` what inflated (see GzipDecoder). Any final
// status, 200 or not, is a success here. What `body` throws comes through.
// With `settings.timeLimit`, the whole chain, every request and the final
// body, must be done within it from the start of the call: each request
// gets what is left of it as `clock` counts, and one the transport fails
// as ended by its time limit, or one due when nothing is left, fails the
// chain with "GET <url>: no complete response came within N seconds", of
// kind ErrorKind::kDeadline, <url> being the request that was under way
// or due.
[[nodiscard]] Result<FinalResponse> fetch(
    Transport& transport, const Settings& settings, const ProxySettings& proxies, BodySink& body,
    const std::function<std::chrono::steady_clock::time_point()>& clock =
        std::chrono::steady_clock::now);

}  // namespace dutylamp
