// The proxy choice on any environment values. Input: the no-proxy list, the
// target host, its port and the proxy value, one a line. Beyond not
// crashing: matching ignores letter case and the spaces and tabs around
// entries; a chosen proxy URL never carries the credentials, which only go
// into the Proxy-Authorization value; and no refusal quotes the password.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dutylamp/exchange/proxy.hpp"
#include "dutylamp/exchange/url.hpp"
#include "fuzz_support.hpp"

namespace dutylamp::fuzz {
namespace {

[[nodiscard]] std::string ascii(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Every entry with spaces and tabs around it, as an administrator might
// write the list.
[[nodiscard]] std::string padded(std::string_view list) {
  std::string out = " \t";
  for (const char c : list) {
    if (c == ',') {
      out.append(" \t, ");
    } else {
      out.push_back(c);
    }
  }
  out.append("\t ");
  return out;
}

// The password of a "scheme://user:password@host" value, or "".
[[nodiscard]] std::string_view passwordIn(std::string_view value) {
  const std::size_t start = value.find("//");
  const std::size_t authorityStart = start == std::string_view::npos ? 0 : start + 2;
  const std::size_t at = value.find('@', authorityStart);
  if (at == std::string_view::npos) return {};
  const std::size_t colon = value.find(':', authorityStart);
  if (colon == std::string_view::npos || colon > at) return {};
  return value.substr(colon + 1, at - colon - 1);
}

void checkProxyChoice(std::string_view input) {
  const auto [noProxy, rawHost, rawPort, proxyValue] = splitLines<4>(input);
  const std::string host = ascii(rawHost, false);  // hosts reach matching lowercased
  unsigned port = 0;
  for (const char c : rawPort.substr(0, 5)) port = port * 10 + static_cast<unsigned char>(c) % 10;

  const bool matches = matchesNoProxy(noProxy, host, port);
  require(matchesNoProxy(ascii(noProxy, true), host, port) == matches,
          "no-proxy matching ignores letter case");
  require(matchesNoProxy(padded(noProxy), host, port) == matches,
          "no-proxy matching ignores spaces and tabs around entries");

  const Result<Url> target = parseUrl("http://" + std::string(rawHost) + ":" +
                                      std::to_string(port == 0 ? 80 : port) + "/roster");
  if (!target) return;
  ProxySettings settings;
  settings.http = std::string(proxyValue);
  settings.httpVariable = "HTTP_PROXY";
  settings.noProxy = std::string(noProxy);
  const Result<ProxyRoute> route = chooseProxy(settings, *target);
  if (!route) {
    // The same value with another password must be refused in the same
    // words: then the description cannot quote the password.
    const std::string_view password = passwordIn(proxyValue);
    if (password.empty()) return;
    const auto offset = static_cast<std::size_t>(password.data() - proxyValue.data());
    std::string otherValue(proxyValue);
    otherValue.replace(offset, password.size(), std::string(password.size(), 'Z'));
    settings.http = otherValue;
    const Result<ProxyRoute> other = chooseProxy(settings, *target);
    require(other.has_value() || other.error() == route.error(),
            "a refused proxy is described without its password");
    return;
  }
  require(withoutUserinfo(route->url) == route->url, "the proxy URL carries no credentials");
  require(route->url.empty() || route->url.starts_with("http://"), "only http proxies are used");
  // The URL parser may read the host differently from the raw text (it
  // stops at a NUL byte, say), so the list is matched against its host.
  if (matchesNoProxy(noProxy, target->host, target->port)) {
    require(route->url.empty(), "a target on the no-proxy list goes direct");
  }
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dutylamp::fuzz::checkProxyChoice(dutylamp::fuzz::asText(data, size));
  return 0;
}
