// The rules for following redirects: which responses are followed, and
// which referrer goes with the follow-up. Whether the credentials go too is
// CredentialScope's (credential_scope.hpp).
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

// The Referer for the follow-up from `from` to `to`: `from` (which carries
// no userinfo and no fragment), or none when going from https to http.
[[nodiscard]] std::optional<std::string> refererFor(const Url& from, const Url& to);

}  // namespace dutylamp
