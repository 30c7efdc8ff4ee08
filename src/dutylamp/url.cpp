// URL parsing and Location resolution over the CURLU API.
#include "dutylamp/url.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace dutylamp {
namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlFree {
  void operator()(char* text) const noexcept { curl_free(text); }
};

Result<std::string> getPart(CURLU* handle, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(handle, part, &raw, flags);
  const std::unique_ptr<char, CurlFree> owned(raw);
  if (code != CURLUE_OK) return Error{curl_url_strerror(code)};
  return std::string(raw);
}

std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads the parts of an already parsed handle, dropping userinfo and fragment.
Result<Url> fromHandle(CURLU* handle) {
  for (const CURLUPart part :
       {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_FRAGMENT}) {
    if (curl_url_set(handle, part, nullptr, 0) != CURLUE_OK) return Error{"cannot edit the URL"};
  }
  auto scheme = getPart(handle, CURLUPART_SCHEME, 0);
  if (!scheme) return Error{scheme.error()};
  Url url;
  url.scheme = lowercase(std::move(*scheme));
  if (url.scheme != "http" && url.scheme != "https") {
    return Error{"the scheme '" + url.scheme + "' is not supported (only http and https)"};
  }
  auto text = getPart(handle, CURLUPART_URL, 0);
  auto host = getPart(handle, CURLUPART_HOST, 0);
  auto port = getPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!text) return Error{text.error()};
  if (!host) return Error{host.error()};
  if (!port) return Error{port.error()};
  url.text = std::move(*text);
  std::string hostText = lowercase(std::move(*host));
  if (hostText.size() >= 2 && hostText.front() == '[') {
    hostText = hostText.substr(1, hostText.find_first_of("%]") - 1);
  }
  url.host = std::move(hostText);
  url.port = static_cast<unsigned>(std::stoul(*port));
  return url;
}

// prefix = "" | ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
bool isSchemePrefix(std::string_view prefix) {
  if (prefix.empty()) return true;
  if (prefix.size() < 2 || prefix.back() != ':') return false;
  for (std::size_t i = 0; i + 1 < prefix.size(); ++i) {
    const char c = prefix[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  const UrlHandle handle(curl_url());
  if (!handle) return Error{"out of memory"};
  const std::string copy(text);
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), 0);
  if (code != CURLUE_OK) return Error{curl_url_strerror(code)};
  return fromHandle(handle.get());
}

Result<Url> resolveLocation(const Url& base, std::string_view location) {
  if (location.starts_with('#')) return base;
  const UrlHandle handle(curl_url());
  if (!handle) return Error{"out of memory"};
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
