// The credential rule of a request chain, one step at a time.
#include "dutylamp/exchange/credential_scope.hpp"

namespace dutylamp {
namespace {

// Whether one step from `host` at `port` to `to` may take the credentials
// along, as far as the step itself decides.
bool stepKeeps(const std::string& host, unsigned port, const Url& to) {
  if (host == to.host && port == to.port) return true;
  if (parseIpAddress(host) || parseIpAddress(to.host)) return false;
  return isSubdomainOf(to.host, host);
}

}  // namespace

CredentialScope::CredentialScope(const Url& start)
    : host_(start.host), port_(start.port), startedOnHttps_(start.scheme == "https") {}

void CredentialScope::follow(const Url& next) {
  const bool inClear = startedOnHttps_ && next.scheme == "http";
  allowed_ = allowed_ && !inClear && stepKeeps(host_, port_, next);
  host_ = next.host;
  port_ = next.port;
}

}  // namespace dutylamp
