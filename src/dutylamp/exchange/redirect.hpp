// The rules for following redirects: which responses are followed, and
// which credentials and referrer go with the follow-up.
#pragma once

#include <optional>
#include <string>

#include "dutylamp/exchange/url.hpp"

namespace dutylamp {

// The most requests one check sends, the first included: the response to
// the tenth, when it redirects again, ends the exchange.
inline constexpr int kMaxRequests = 10;

// Whether `status` is a redirect that is followed when it names a Location
// (301, 302, 303, 307, 308). Without a Location, 307 and 308 are final
// responses while 301, 302 and 303 fail the exchange.
[[nodiscard]] bool isRedirect(int status);
[[nodiscard]] bool needsLocation(int status);

// Whether the Authorization header may go from the request to `from` on to
// the follow-up to `to`: the same host and port, or a host that is a
// subdomain of `from`'s host name (at any port). IP addresses have no
// subdomains. In a chain that started on https (`startedOnHttps`) it never
// goes to an http URL: credentials sent to protect them in transit must not
// cross the network in clear later. The caller keeps it dropped for the
// rest of the chain.
[[nodiscard]] bool keepsAuthorization(const Url& from, const Url& to, bool startedOnHttps);

// The Referer for the follow-up from `from` to `to`: `from` (which carries
// no userinfo and no fragment), or none when going from https to http.
[[nodiscard]] std::optional<std::string> refererFor(const Url& from, const Url& to);

}  // namespace dutylamp
