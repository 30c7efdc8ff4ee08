// Reading a part of a URL handle into an owned string, the libcurl copy
// freed whatever happens.
#include "dutylamp/exchange/curl_url.hpp"

namespace dutylamp {
namespace {

struct CurlFree {
  void operator()(char* text) const noexcept { curl_free(text); }
};

}  // namespace

Result<std::string> urlPart(CURLU* handle, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(handle, part, &raw, flags);
  const std::unique_ptr<char, CurlFree> owned(raw);
  if (code != CURLUE_OK) return Error{curl_url_strerror(code)};
  if (raw == nullptr) return Error{"the URL has no such part"};
  return std::string(raw);
}

}  // namespace dutylamp
