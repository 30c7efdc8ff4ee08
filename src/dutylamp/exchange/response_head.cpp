// Reading the response head line by line. Only the status line and the
// fields the check acts on (Location, Content-Encoding, and the body's
// framing: Content-Length, Transfer-Encoding) are kept; every other line is
// checked for its form and dropped.
#include "dutylamp/exchange/response_head.hpp"

#include <algorithm>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/quote.hpp"

namespace dutylamp {
namespace {

// How much of a refused line a description shows: the line comes from the
// server and may be as long as libcurl allows.
constexpr std::size_t kShownOfALine = 80;

// The largest Content-Length taken as a length: every number below 10^19.
constexpr std::uint64_t kLargestLength = 9'999'999'999'999'999'999U;

// token = 1*tchar; tchar = "!" / "#" / "$" / "%" / "&" / "'" / "*" / "+" /
//   "-" / "." / "^" / "_" / "`" / "|" / "~" / DIGIT / ALPHA
bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  for (const char c : text) {
    if (!isLetter(c) && !isDigit(c) && kSymbols.find(c) == std::string_view::npos) return false;
  }
  return !text.empty();
}

// reason-phrase = *( HTAB / SP / VCHAR / obs-text ): every byte but the
// control characters. Bytes from 0x80 up pass, as the server sent them.
bool isReasonPhrase(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return isControl(c) && c != '\t'; });
}

std::string_view withoutLineEnding(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// field-line = token ":" OWS value OWS. Anything else, an obsolete folded
// continuation included, leaves it open what the server meant.
bool isFieldLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && isToken(line.substr(0, colon));
}

}  // namespace

std::optional<std::uint64_t> ResponseHead::bodyLength() const {
  if (status_ == 204 || status_ == 304) return 0;
  if (sawTransferEncoding_) return std::nullopt;
  return contentLength_;
}

Result<void> ResponseHead::feed(std::string_view line) {
  if (complete_) return feedTrailer(line);
  line = withoutLineEnding(line);

  if (!started_) {
    // Only the first line of a head may be a status line: one further
    // down is a header line, and taking it as a new status would let a
    // server's "HTTP/1.1 200 OK: x" turn a 404 into a roster.
    if (!line.starts_with("HTTP/")) return Error{"the response does not start with a status line"};
    // status-line = "HTTP/1." DIGIT 1*SP 3DIGIT [ SP reason-phrase ]
    const bool version = line.size() >= 8 && line.substr(0, 7) == "HTTP/1." && isDigit(line[7]);
    std::size_t at = 8;
    const bool space = line.size() > at && line[at] == ' ';
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t codeStart = at;
    while (at < line.size() && isDigit(line[at])) ++at;
    const bool code = at - codeStart == 3 && (at == line.size() || line[at] == ' ');
    if (!version || !space || !code || !isReasonPhrase(line.substr(at)))
      return Error{"malformed status line " + quoted(line, '\'', kShownOfALine)};
    *this = ResponseHead();
    started_ = true;
    status_ = (line[codeStart] - '0') * 100 + (line[codeStart + 1] - '0') * 10 +
              (line[codeStart + 2] - '0');
    statusText_ = std::string(line.substr(codeStart));
    // The check never asks to switch protocols, and libcurl would hand
    // everything after a 101's head over as the body of a final response.
    if (status_ == 101) {
      return Error{"unasked protocol switch " + quoted(statusText_, '\'', kShownOfALine)};
    }
    return {};
  }
  if (line.empty()) {
    complete_ = status_ >= 200;
    if (!complete_) started_ = false;  // a 1xx head: the real one follows
    return {};
  }
  if (!isFieldLine(line)) {
    return Error{"malformed header line " + quoted(line, '\'', kShownOfALine)};
  }
  const std::size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trimBlanks(line.substr(colon + 1));
  if (equalsIgnoringCase(name, "Location")) {
    if (!location_ && !value.empty()) location_ = std::string(value);
  } else if (equalsIgnoringCase(name, "Content-Encoding")) {
    if (!sawContentEncoding_) gzip_ = equalsIgnoringCase(value, "gzip");
    sawContentEncoding_ = true;
  } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
    sawTransferEncoding_ = true;
  } else if (equalsIgnoringCase(name, "Content-Length")) {
    // Content-Length = 1#( 1*DIGIT ), empty list elements counting for
    // nothing. Anything else leaves it open where the body ends: libcurl
    // would read "2abc", "+2" or "0x2" as a number, and of lengths that
    // disagree take the first of each field and the last field. Repeats
    // of one value are harmless.
    bool wellFormed = false;  // a number at least, and nothing else
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view element = trimBlanks(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (element.empty()) continue;
      const auto length = parseDecimal(element, kLargestLength);
      wellFormed = length.has_value();
      if (!wellFormed) break;
      if (contentLength_ && *contentLength_ != *length) {
        return Error{"the response has conflicting Content-Length values"};
      }
      contentLength_ = length;
    }
    if (!wellFormed) return Error{"malformed Content-Length " + quoted(value, '\'', kShownOfALine)};
  }
  return {};
}

// libcurl keeps every trailer line it hands over, however many come, so
// the bound is ours: without it a server that never ends the section would
// grow the check for as long as it sends.
Result<void> ResponseHead::feedTrailer(std::string_view line) {
  trailerBytes_ += line.size();
  if (trailerBytes_ > kMaxHeadBytes) {
    return Error{"the trailer section exceeds " + std::to_string(kMaxHeadBytes) + " bytes"};
  }
  line = withoutLineEnding(line);
  if (!line.empty() && !isFieldLine(line)) {
    return Error{"malformed trailer line " + quoted(line, '\'', kShownOfALine)};
  }
  return {};
}

}  // namespace dutylamp
