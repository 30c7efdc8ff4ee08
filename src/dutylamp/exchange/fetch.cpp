// The request chain: one request after the other through the transport,
// with the headers, credentials, referrer and proxy each one gets, until a
// final response, a failure or the redirect limit. It talks to no socket
// and no libcurl itself, and it prints nothing: failures go back to the
// run as errors.
#include "dutylamp/exchange/fetch.hpp"

#include <optional>

#include "dutylamp/base/quote.hpp"
#include "dutylamp/exchange/basic_credentials.hpp"
#include "dutylamp/exchange/credential_scope.hpp"
#include "dutylamp/exchange/redirect.hpp"
#include "dutylamp/exchange/url.hpp"
#include "dutylamp/exchange/version.hpp"

namespace dutylamp {
namespace {

// The URL may be a Location as the server sent it (the redirect limit
// names the last one), and the cause may quote a peer (a redirect's status
// text, or whatever libcurl's description quotes), so both are made
// report-safe: the line stays one and whole, and no peer can forge another
// or performance data.
Error failed(std::string_view url, std::string_view cause, ErrorKind kind = ErrorKind::kFailure) {
  std::string message = "GET ";
  appendReportSafe(message, withoutUserinfo(url));
  message.append(": ");
  appendReportSafe(message, cause);
  return Error{std::move(message), kind};
}

// `host`, when given, replaces libcurl's Host and takes its place first,
// and through a proxy `target` goes on the request line as it is; not so
// for https, which the proxy tunnels, so the server sees the path only.
Request buildRequest(const std::string& target, const Url& url, const ProxyRoute& route,
                     const std::string* host, const std::string* authorization,
                     const std::optional<std::string>& referer) {
  Request request;
  request.url = target;
  request.proxy = route.url;
  if (host != nullptr) {
    request.headers.push_back("Host: " + *host);
    if (!route.url.empty() && url.scheme == "http") request.target = target;
  }
  request.headers.push_back(std::string("User-Agent: dutylamp/") + kVersion);
  if (authorization != nullptr) request.headers.push_back("Authorization: " + *authorization);
  request.headers.push_back("Accept-Encoding: gzip");
  if (referer) request.headers.push_back("Referer: " + *referer);
  request.headers.push_back("Accept:");
  request.headers.push_back("Proxy-Connection:");
  if (!route.authorization.empty()) {
    request.proxyHeaders.push_back("Proxy-Authorization: " + route.authorization);
  }
  request.proxyHeaders.push_back("Proxy-Connection:");
  return request;
}

Error timeLimitPassed(std::string_view url, std::chrono::seconds limit) {
  return failed(url,
                "no complete response came within " + std::to_string(limit.count()) +
                    (limit.count() == 1 ? " second" : " seconds"),
                ErrorKind::kDeadline);
}

}  // namespace

Result<FinalResponse> fetch(Transport& transport, const Settings& settings,
                            const ProxySettings& proxies, BodySink& body,
                            const std::function<std::chrono::steady_clock::time_point()>& clock) {
  using std::chrono::milliseconds;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (settings.timeLimit) deadline = clock() + *settings.timeLimit;
  auto start = parseUrl(settings.endpoint);
  if (!start) return failed(settings.endpoint, start.error());
  Url url = std::move(*start);
  const std::string authorization = basicCredentials(settings.user, settings.password);
  CredentialScope credentials(url);
  std::optional<std::string> referer;

  for (int sent = 1;; ++sent) {
    // The first request goes to the endpoint as configured, with Host
    // (and, through a proxy, the request line's absolute URL) exactly as
    // configured: libcurl would drop a default port and rewrite one written
    // with leading zeros. Follow-ups keep libcurl's Host and URL.
    const bool first = sent == 1;
    const std::string& target = first ? settings.endpoint : url.text;
    auto route = chooseProxy(proxies, url);
    if (!route) return failed(target, route.error());
    Request request = buildRequest(target, url, *route, first ? &settings.host : nullptr,
                                   credentials.allows() ? &authorization : nullptr, referer);
    if (deadline) {
      const auto left = *deadline - clock();
      if (left <= std::chrono::steady_clock::duration::zero()) {
        return timeLimitPassed(target, *settings.timeLimit);
      }
      // Rounded up, so that libcurl gives up no earlier than the deadline.
      request.timeLimit = std::chrono::ceil<milliseconds>(left);
    }
    auto response = transport.perform(request, body);
    if (!response) {
      // The transport knows what ended the request: a clock read here can
      // disagree with libcurl's own by some milliseconds either way.
      if (deadline && response.errorKind() == ErrorKind::kDeadline) {
        return timeLimitPassed(target, *settings.timeLimit);
      }
      return failed(target, response.error());
    }

    if (isRedirect(response->status) && (response->location || needsLocation(response->status))) {
      if (!response->location) {
        return failed(target, "redirect " + response->statusText + " without a Location");
      }
      const std::string& location = *response->location;
      if (sent == kMaxRequests) {
        return failed(location, "stopped after " + std::to_string(kMaxRequests) + " redirects");
      }
      auto next = resolveLocation(url, location);
      if (!next) {
        return failed(target, "cannot follow the Location " + quoted(withoutUserinfo(location)) +
                                  ": " + next.error());
      }
      credentials.follow(*next);
      referer = refererFor(url, *next);
      url = std::move(*next);
      continue;
    }

    return FinalResponse{response->status, std::move(response->statusText)};
  }
}

}  // namespace dutylamp
