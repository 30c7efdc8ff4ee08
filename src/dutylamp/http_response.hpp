// The response head as libcurl hands it over, one header line at a time.
// We judge the status line ourselves: libcurl is lenient about it, and the
// check must refuse anything but HTTP/1.x with a three-digit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dutylamp/result.hpp"

namespace dutylamp {

class ResponseHead {
 public:
  // Takes one line as delivered by the header callback, line ending
  // included. A status line starts a new response (so a 1xx interim head is
  // forgotten when the next status line comes); the blank line ends the head,
  // and a head with a final (non-1xx) status is then complete. Lines after
  // completion (chunked trailers) are ignored.
  // Status line grammar:
  //   status-line = "HTTP/1." DIGIT 1*SP 3DIGIT [ SP *text ] [CR] LF
  // Fails for any other status line and for a header line before a status
  // line; the caller ends the exchange then.
  [[nodiscard]] Result<bool> feed(std::string_view line);

  // Whether the blank line of the final response arrived. libcurl reports
  // success for a head cut short by the server closing; that is a failure.
  [[nodiscard]] bool complete() const { return complete_; }
  [[nodiscard]] int status() const { return status_; }
  // What follows the first space of the status line, leading spaces
  // removed: "404 Not Found".
  [[nodiscard]] const std::string& statusText() const { return statusText_; }
  // The first Location field, trimmed; std::nullopt when absent or empty.
  [[nodiscard]] const std::optional<std::string>& location() const { return location_; }
  // Whether the first Content-Encoding field is "gzip" (case-insensitive, trimmed).
  [[nodiscard]] bool gzip() const { return gzip_; }
  // The first Content-Length field when it is a plain decimal number.
  [[nodiscard]] std::optional<std::uint64_t> contentLength() const { return contentLength_; }

 private:
  bool started_ = false;
  bool complete_ = false;
  int status_ = 0;
  std::string statusText_;
  std::optional<std::string> location_;
  bool sawContentEncoding_ = false;
  bool gzip_ = false;
  bool sawContentLength_ = false;
  std::optional<std::uint64_t> contentLength_;
};

}  // namespace dutylamp
