// Which redirects are followed, and whether the credentials and a Referer
// go with the follow-up: pure decisions on two parsed URLs. Resolving the
// Location is url.cpp's, sending the follow-up fetch.cpp's.
#include "dutylamp/exchange/redirect.hpp"

namespace dutylamp {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool needsLocation(int status) { return status == 301 || status == 302 || status == 303; }

bool keepsAuthorization(const Url& from, const Url& to, bool startedOnHttps) {
  if (startedOnHttps && to.scheme == "http") return false;
  if (from.host == to.host && from.port == to.port) return true;
  if (parseIpAddress(from.host) || parseIpAddress(to.host)) return false;
  return isSubdomainOf(to.host, from.host);
}

std::optional<std::string> refererFor(const Url& from, const Url& to) {
  if (from.scheme == "https" && to.scheme == "http") return std::nullopt;
  return from.text;
}

}  // namespace dutylamp
