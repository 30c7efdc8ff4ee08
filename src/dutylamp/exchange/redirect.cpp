// Which redirects are followed, and whether a Referer goes with the
// follow-up: pure decisions on status codes and two parsed URLs. Resolving
// the Location is url.cpp's, sending the follow-up fetch.cpp's.
#include "dutylamp/exchange/redirect.hpp"

namespace dutylamp {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool needsLocation(int status) { return status == 301 || status == 302 || status == 303; }

std::optional<std::string> refererFor(const Url& from, const Url& to) {
  if (from.scheme == "https" && to.scheme == "http") return std::nullopt;
  return from.text;
}

}  // namespace dutylamp
