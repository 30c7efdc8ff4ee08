// The response head as libcurl hands it over, one header line at a time.
// We judge the status line ourselves: libcurl is lenient about it, and the
// check must refuse anything but HTTP/1.x with a three-digit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

// The most a response head may take, its lines with their line endings
// together: libcurl 7.88 fails a larger one ("Too large response
// headers"), and the trailer section after a chunked body is held to the
// same bound here.
inline constexpr std::size_t kMaxHeadBytes = 300 * 1024;

class ResponseHead {
 public:
  // Takes one line as delivered by the header callback, line ending
  // included. A head is a status line, header lines and a blank line; only
  // its first line may be a status line. A head with a 1xx status is
  // interim: after its blank line a new head begins, which forgets it. The
  // blank line of a head with a final (non-1xx) status completes it; lines
  // after completion are the trailer section of a chunked body, checked for
  // their form and otherwise ignored.
  //   status-line   = "HTTP/1." DIGIT 1*SP 3DIGIT [ SP reason-phrase ] [CR] LF
  //   reason-phrase = *( HTAB / SP / VCHAR / obs-text )
  //   header-line   = token ":" *text [CR] LF
  //   Content-Length = 1#( 1*DIGIT ), every element the same number
  //   trailer-section = *header-line [CR] LF
  // Fails for a first line that is no such status line, for a 101 (the
  // check never asks to switch protocols, and libcurl would hand whatever
  // follows over as the body), for any other line of a head that is not a
  // header line (a status line inside a head, a folded continuation, a
  // name that is not a token), for a Content-Length that is not such a
  // list, for Content-Length values that differ (in separate fields or as
  // a list), for a trailer line that is not a header line, and for a
  // trailer section longer than kMaxHeadBytes; the caller ends the
  // exchange then.
  [[nodiscard]] Result<void> feed(std::string_view line);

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
  // How long the body is, framed as libcurl frames it: 0 for a 204 or a
  // 304, which never have one; else the Content-Length unless a
  // Transfer-Encoding field makes the body chunked or read to the close
  // (libcurl then ignores the length). std::nullopt when only the body's
  // end can tell.
  [[nodiscard]] std::optional<std::uint64_t> bodyLength() const;

 private:
  [[nodiscard]] Result<void> feedTrailer(std::string_view line);

  bool started_ = false;
  bool complete_ = false;
  int status_ = 0;
  std::string statusText_;
  std::optional<std::string> location_;
  bool sawContentEncoding_ = false;
  bool gzip_ = false;
  std::optional<std::uint64_t> contentLength_;
  bool sawTransferEncoding_ = false;
  std::size_t trailerBytes_ = 0;  // line endings included
};

}  // namespace dutylamp
