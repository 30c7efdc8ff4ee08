// The proxy choice and the no-proxy list: pure functions of the settings
// read once from the environment and the target URL. Nothing here connects
// or resolves a name; CIDR entries match addresses written as addresses.
#include "dutylamp/exchange/proxy.hpp"

#include <cstdint>
#include <optional>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/exchange/curl_url.hpp"
#include "dutylamp/exchange/proxy_credentials.hpp"

namespace dutylamp {
namespace {

// value has a scheme when it starts with scheme "://"
bool hasScheme(std::string_view value) {
  // Only the first "://" counts, so the check is of the text before it, as isScheme judges it;
  // "proxy:3128" has none and is later read as http.
  const std::size_t end = value.find("://");
  return end != std::string_view::npos && isScheme(value.substr(0, end));
}

bool samePrefix(const IpAddress& a, const IpAddress& b, unsigned bits) {
  if (a.size != b.size || bits > a.size * 8) return false;
  const std::size_t whole = bits / 8;
  for (std::size_t i = 0; i < whole; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  const unsigned rest = bits % 8;
  // Returning here also keeps bytes[whole] unread when bits fill the address, where whole equals
  // its size.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

bool isLoopback(std::string_view host) {
  if (host == "localhost") return true;
  const auto address = parseIpAddress(host);
  if (!address) return false;
  if (address->size == 4) return address->bytes[0] == 127;
  IpAddress one;
  one.size = 16;
  one.bytes[15] = 1;
  return address->bytes == one.bytes;
}

// prefix-length = 1*3DIGIT up to 128; a block of its address family may be shorter
std::optional<unsigned> parsePrefixLength(std::string_view text) {
  // More than three digits are refused before parsing, so "0129" fails even though its value is
  // small. "/33" passes here; samePrefix then refuses it for IPv4.
  if (text.size() > 3) return std::nullopt;
  const auto value = parseDecimal(text, 128);
  if (!value) return std::nullopt;
  return static_cast<unsigned>(*value);
}

// "*" matches every host. A port in the entry must equal the target's, so "example.com:8443"
// leaves port 443 to the proxy.
bool entryMatches(std::string_view entry, std::string_view host, unsigned port) {
  if (entry == "*") return true;
  const auto split = splitHostPort(entry);
  if (!split) return false;
  if (split->port) {
    const auto wanted = parsePort(*split->port);
    if (!wanted || *wanted != port) return false;
  }
  std::string_view pattern = split->host;
  if (pattern.empty()) return false;

  // A block matches only a host written as an address: a name is never resolved, and then target
  // is empty.
  if (const std::size_t slash = pattern.find('/'); slash != std::string_view::npos) {
    const auto block = parseIpAddress(pattern.substr(0, slash));
    const auto bits = parsePrefixLength(pattern.substr(slash + 1));
    const auto target = parseIpAddress(host);
    return block && bits && target && samePrefix(*block, *target, *bits);
  }
  // A host that is not an address parses to nothing and never equals an address entry.
  if (const auto address = parseIpAddress(pattern)) return parseIpAddress(host) == address;
  // "*.example.com" and ".example.com" match subdomains only; "example.com" matches itself too,
  // beside what isSubdomainOf accepts.
  bool subdomainsOnly = false;
  if (pattern.starts_with("*.")) {
    pattern.remove_prefix(2);
    subdomainsOnly = true;
  } else if (pattern.starts_with('.')) {
    pattern.remove_prefix(1);
    subdomainsOnly = true;
  }
  // An entry of just "." or "*." is left empty and matches nothing.
  if (pattern.empty()) return false;
  return (!subdomainsOnly && host == pattern) || isSubdomainOf(host, pattern);
}

struct ParsedProxy {
  std::string scheme;
  std::string url;
  // As written in the URL, still percent-encoded; both or neither.
  std::optional<std::string> user, password;
};

// The proxy value as a URL; std::nullopt when it cannot be parsed.
std::optional<ParsedProxy> parseProxy(std::string_view value) {
  const std::string text = hasScheme(value) ? std::string(value) : "http://" + std::string(value);
  const CurlUrl handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = urlPart(handle.get(), CURLUPART_SCHEME, 0);
  auto host = urlPart(handle.get(), CURLUPART_HOST, 0);
  // With CURLU_DEFAULT_PORT an absent port reads as the scheme's own, 80 for http; when none can
  // be given, url carries no port.
  auto port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty()) return std::nullopt;
  ParsedProxy proxy;
  proxy.scheme = lowercase(*scheme);
  // libcurl's own default proxy port is 1080; a URL without a port means the scheme's.
  proxy.url = proxy.scheme + "://" + *host + (port ? ":" + *port : std::string());
  auto user = urlPart(handle.get(), CURLUPART_USER, 0);
  auto password = urlPart(handle.get(), CURLUPART_PASSWORD, 0);
  // A user without a password gives no credentials, since the password part then fails.
  if (user && password) {
    proxy.user = std::move(*user);
    proxy.password = std::move(*password);
  }
  return proxy;
}

}  // namespace

// The upper-case name is looked at first and wins when both are non-empty; the name found is kept
// for error messages. REQUEST_METHOD counts when present at all, even empty.
ProxySettings readProxySettings(const Environment& environment) {
  ProxySettings settings;
  if (const auto http = environment.firstNonEmpty({"HTTP_PROXY", "http_proxy"})) {
    settings.http = std::string(http->value);
    settings.httpVariable = std::string(http->name);
  }
  if (const auto https = environment.firstNonEmpty({"HTTPS_PROXY", "https_proxy"})) {
    settings.https = std::string(https->value);
    settings.httpsVariable = std::string(https->name);
  }
  if (const auto noProxy = environment.firstNonEmpty({"NO_PROXY", "no_proxy"})) {
    settings.noProxy = std::string(noProxy->value);
  }
  settings.cgi = environment.find("REQUEST_METHOD").has_value();
  return settings;
}

Result<ProxyRoute> chooseProxy(const ProxySettings& settings, const Url& target) {
  const bool https = target.scheme == "https";
  const std::string& value = https ? settings.https : settings.http;
  const std::string& variable = https ? settings.httpsVariable : settings.httpVariable;
  if (value.empty()) return ProxyRoute{};
  auto proxy = parseProxy(value);
  if (!proxy) return ProxyRoute{};
  // The CGI refusal comes before loopback and no-proxy, so there even a host the list exempts
  // fails while a proxy variable for its scheme parses.
  if (settings.cgi) {
    return Error{variable +
                 " is not used in a CGI environment (REQUEST_METHOD is set); refusing the request"};
  }
  if (isLoopback(target.host) || matchesNoProxy(settings.noProxy, target.host, target.port)) {
    return ProxyRoute{};
  }
  // The scheme is judged only after the exemptions, so an unsupported proxy fails just the
  // requests that would go through it.
  if (proxy->scheme != "http") {
    return Error{"the proxy scheme '" + proxy->scheme + "' in " + variable +
                 " is not supported (only http)"};
  }
  ProxyRoute route{std::move(proxy->url), ""};
  if (proxy->user) {
    auto authorization = proxyAuthorization(*proxy->user, *proxy->password, variable);
    if (!authorization) return Error{authorization.error()};
    route.authorization = std::move(*authorization);
  }
  return route;
}

bool matchesNoProxy(std::string_view noProxy, std::string_view host, unsigned port) {
  const std::string list = lowercase(noProxy);
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = trimBlanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!entry.empty() && entryMatches(entry, host, port)) return true;
  }
  return false;
}

}  // namespace dutylamp
