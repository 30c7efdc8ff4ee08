// libcurl's URL parser as the URL and proxy rules use it: a handle that is
// always cleaned up, and the text of one part. Whatever those rules judge
// (scheme, host, port) comes from this parser, so it is exactly what
// libcurl will connect to.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
// A URL handle of libcurl's; null when libcurl had no memory for it.
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// The text of `part` of the parsed `handle`, with curl_url_get's `flags`.
// Fails with libcurl's description when the part is absent or cannot be
// given (a URL without a port and no CURLU_DEFAULT_PORT, say).
[[nodiscard]] Result<std::string> urlPart(CURLU* handle, CURLUPart part, unsigned flags);

}  // namespace dutylamp
