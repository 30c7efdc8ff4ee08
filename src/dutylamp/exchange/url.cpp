// URL parsing and Location resolution over libcurl's URL API, the host
// rules the settings, the proxy choice and the redirect rules share, and
// the userinfo that is cut out of every URL a description shows. Nothing
// here sends a request or resolves a name.
#include "dutylamp/exchange/url.hpp"

#include <arpa/inet.h>

#include <string>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/out_of_memory.hpp"
#include "dutylamp/exchange/curl_url.hpp"

namespace dutylamp {
namespace {

// Reads the parts of an already parsed handle, dropping userinfo and fragment.
Result<Url> fromHandle(CURLU* handle) {
  for (const CURLUPart part :
       {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_FRAGMENT}) {
    if (curl_url_set(handle, part, nullptr, 0) != CURLUE_OK) return Error{"cannot edit the URL"};
  }
  auto scheme = urlPart(handle, CURLUPART_SCHEME, 0);
  if (!scheme) return Error{scheme.error()};
  Url url;
  url.scheme = lowercase(*scheme);
  if (url.scheme != "http" && url.scheme != "https") {
    return Error{"the scheme '" + url.scheme + "' is not supported (only http and https)"};
  }
  auto text = urlPart(handle, CURLUPART_URL, 0);
  auto host = urlPart(handle, CURLUPART_HOST, 0);
  auto port = urlPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!text) return Error{text.error()};
  if (!host) return Error{host.error()};
  if (!port) return Error{port.error()};
  const auto portNumber = parsePort(*port);
  if (!portNumber) return Error{"the URL has a bad port"};
  url.text = std::move(*text);
  std::string hostText = lowercase(*host);
  if (hostText.size() >= 2 && hostText.front() == '[') {
    hostText = hostText.substr(1, hostText.find_first_of("%]") - 1);
  }
  url.host = std::move(hostText);
  url.port = *portNumber;
  return url;
}

// prefix = "" | scheme ":", what may stand before an authority's "//"
bool isSchemePrefix(std::string_view prefix) {
  return prefix.empty() || (prefix.ends_with(':') && isScheme(prefix.substr(0, prefix.size() - 1)));
}

}  // namespace

std::optional<unsigned> parsePort(std::string_view text) noexcept {
  if (text.size() > 5) return std::nullopt;
  const auto value = parseDecimal(text, 65535);
  if (!value) return std::nullopt;
  return static_cast<unsigned>(*value);
}

bool isScheme(std::string_view text) noexcept {
  if (text.empty() || !isLetter(text.front())) return false;
  for (const char c : text) {
    if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

Result<HostAndPort> splitHostPort(std::string_view text) {
  HostAndPort split;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return Error{"has '[' without ']'"};
    split.host = text.substr(1, close - 1);
    split.bracketed = true;
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error{"has text after the IPv6 address that is not ':port'"};
      split.port = after.substr(1);
    }
    return split;
  }
  split.host = text;
  const std::size_t colon = text.find(':');
  if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    split.host = text.substr(0, colon);
    split.port = text.substr(colon + 1);
  }
  return split;
}

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  const std::string copy(text);
  IpAddress address;
  if (::inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.size = 4;
    return address;
  }
  if (::inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) == 1) {
    address.size = 16;
    return address;
  }
  return std::nullopt;
}

bool isSubdomainOf(std::string_view host, std::string_view domain) noexcept {
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

Result<Url> parseUrl(std::string_view text) {
  const CurlUrl handle(curl_url());
  if (!handle) return outOfMemory();
  const std::string copy(text);
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), 0);
  if (code != CURLUE_OK) return Error{curl_url_strerror(code)};
  return fromHandle(handle.get());
}

Result<Url> resolveLocation(const Url& base, std::string_view location) {
  if (location.starts_with('#')) return base;
  const CurlUrl handle(curl_url());
  if (!handle) return outOfMemory();
  if (curl_url_set(handle.get(), CURLUPART_URL, base.text.c_str(), 0) != CURLUE_OK) {
    return Error{"cannot take the current URL as the base"};
  }
  const std::string copy(location);
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), 0);
  if (code != CURLUE_OK) return Error{curl_url_strerror(code)};
  auto resolved = fromHandle(handle.get());
  if (!resolved) return resolved;
  // Resolving a reference percent-decodes the host without the checks and
  // normalisation of an absolute parse: "//%7F" keeps a DEL byte that
  // libcurl later refuses, "//%31%32%37.1" stays "127.1" where libcurl
  // connects to 127.0.0.1. What is judged must be what libcurl connects
  // to, so the result is the resolved text parsed as libcurl will parse it.
  return parseUrl(resolved->text);
}

std::string withoutUserinfo(std::string_view text) {
  // Only an authority has userinfo: "//" at the start or right after "scheme:".
  std::size_t start = text.find("//");
  if (start == std::string_view::npos || !isSchemePrefix(text.substr(0, start)))
    return std::string(text);
  start += 2;
  const std::size_t end = text.find_first_of("/?#", start);
  const std::string_view authority =
      text.substr(start, end == std::string_view::npos ? end : end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start));
  out.append(text.substr(start + at + 1));
  return out;
}

}  // namespace dutylamp
