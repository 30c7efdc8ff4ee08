// Choosing the proxy for each request from the environment. libcurl is
// always told the answer explicitly, so it never reads the environment
// itself and this is the only place where proxy rules live.
#pragma once

#include <string>
#include <string_view>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/result.hpp"
#include "dutylamp/exchange/url.hpp"

namespace dutylamp {

// The proxy variables, read once per run.
struct ProxySettings {
  std::string http;          // HTTP_PROXY, else http_proxy; empty when neither is set
  std::string httpVariable;  // the name the value came from, for descriptions
  std::string https;         // HTTPS_PROXY, else https_proxy, for https URLs
  std::string httpsVariable;
  std::string noProxy;  // NO_PROXY, else no_proxy
  bool cgi = false;     // REQUEST_METHOD is set (even empty): we run as a CGI program
};

// Reads the variables above; an empty value counts as unset, so the
// lower-case fallback is used. Never fails.
[[nodiscard]] ProxySettings readProxySettings(const Environment& environment);

// Where one request goes.
struct ProxyRoute {
  std::string url;            // "" for a direct connection, else "http://host:port"
  std::string authorization;  // "Basic ..." for Proxy-Authorization, "" when the proxy URL has no
                              // credentials
};

// The route for a request to `target`. The proxy value for the target's
// scheme is taken as "http://" + value when it has no "scheme://"; a value
// the URL parser refuses even so is ignored (direct). Credentials in the
// proxy URL move from the URL into `authorization`, so that libcurl never
// sees them and no description can show them.
// Fails when a usable proxy is configured and `settings.cgi` holds (in a
// CGI program the variable may come from a client's "Proxy:" header), even
// for targets that would be reached directly; and, for a target that goes
// through the proxy, when the proxy's scheme is not http or its
// credentials are what Basic credentials cannot carry (proxyAuthorization
// says why). Otherwise direct for "localhost", 127.0.0.0/8, ::1 and
// targets matching the no-proxy list.
[[nodiscard]] Result<ProxyRoute> chooseProxy(const ProxySettings& settings, const Url& target);

// Whether `host` (lowercase, IPv6 without brackets) at `port` matches the
// no-proxy list `noProxy`:
//   list  = entry *( "," entry ), entries trimmed of spaces and tabs, case-insensitive
//   entry = "*" | ( name | ip | cidr ) [ ":" port ] | "[" ipv6 "]" [ ":" port ]
//   name matches itself and its subdomains; ".name" and "*.name" only its subdomains
//   ip matches that address; cidr (ip "/" bits) every address in the block
// A bare IPv6 address or block cannot carry a port. Malformed entries match
// nothing.
[[nodiscard]] bool matchesNoProxy(std::string_view noProxy, std::string_view host, unsigned port);

}  // namespace dutylamp
