// Which redirects are followed, and whether the credentials and a Referer
// go with the follow-up: pure decisions on two parsed URLs. Resolving the
// Location is url.cpp's, sending the follow-up fetch.cpp's.
#include "dutylamp/exchange/redirect.hpp"

#include <arpa/inet.h>

namespace dutylamp {
namespace {

bool isAddress(const std::string& host) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool needsLocation(int status) { return status == 301 || status == 302 || status == 303; }

bool keepsAuthorization(const Url& from, const Url& to, bool startedOnHttps) {
  if (startedOnHttps && to.scheme == "http") return false;
  if (from.host == to.host && from.port == to.port) return true;
  if (isAddress(from.host) || isAddress(to.host)) return false;
  return to.host.size() > from.host.size() && to.host.ends_with(from.host) &&
         to.host[to.host.size() - from.host.size() - 1] == '.';
}

std::optional<std::string> refererFor(const Url& from, const Url& to) {
  if (from.scheme == "https" && to.scheme == "http") return std::nullopt;
  return from.text;
}

}  // namespace dutylamp
