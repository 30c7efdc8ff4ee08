// Reading the response head.
#include "dutylamp/http_response.hpp"

namespace dutylamp {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// token = 1*tchar; tchar = "!" / "#" / "$" / "%" / "&" / "'" / "*" / "+" /
//   "-" / "." / "^" / "_" / "`" / "|" / "~" / DIGIT / ALPHA
bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !isDigit(c) && kSymbols.find(c) == std::string_view::npos) return false;
  }
  return !text.empty();
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Shows a status line in a description: printable ASCII kept, the rest as
// \xNN, and long lines cut, since the line comes from the server.
std::string quoted(std::string_view line) {
  constexpr std::size_t kShown = 80;
  std::string out = "'";
  for (std::size_t i = 0; i < line.size() && i < kShown; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out.push_back(line[i]);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out.append("\\x").push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  out.append(line.size() > kShown ? "'..." : "'");
  return out;
}

}  // namespace

Result<bool> ResponseHead::feed(std::string_view line) {
  if (complete_) return true;
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);

  if (!started_) {
    // Only the first line of a head may be a status line: one further
    // down is a header line, and taking it as a new status would let a
    // server's "HTTP/1.1 200 OK: x" turn a 404 into a roster.
    if (!line.starts_with("HTTP/")) return Error{"the response does not start with a status line"};
    // status-line = "HTTP/1." DIGIT 1*SP 3DIGIT [ SP *text ]
    const bool version = line.size() >= 8 && line.substr(0, 7) == "HTTP/1." && isDigit(line[7]);
    std::size_t at = 8;
    const bool space = line.size() > at && line[at] == ' ';
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t codeStart = at;
    while (at < line.size() && isDigit(line[at])) ++at;
    const bool code = at - codeStart == 3 && (at == line.size() || line[at] == ' ');
    if (!version || !space || !code) return Error{"malformed status line " + quoted(line)};
    *this = ResponseHead();
    started_ = true;
    status_ = (line[codeStart] - '0') * 100 + (line[codeStart + 1] - '0') * 10 +
              (line[codeStart + 2] - '0');
    statusText_ = std::string(line.substr(codeStart));
    return true;
  }
  if (line.empty()) {
    complete_ = status_ >= 200;
    if (!complete_) started_ = false;  // a 1xx head: the real one follows
    return true;
  }
  // field-line = token ":" OWS value OWS. Anything else, an obsolete
  // folded continuation included, leaves it open what the server meant.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
    return Error{"malformed header line " + quoted(line)};
  }
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim(line.substr(colon + 1));
  if (equalsIgnoringCase(name, "Location")) {
    if (!location_ && !value.empty()) location_ = std::string(value);
  } else if (equalsIgnoringCase(name, "Content-Encoding")) {
    if (!sawContentEncoding_) gzip_ = equalsIgnoringCase(value, "gzip");
    sawContentEncoding_ = true;
  } else if (equalsIgnoringCase(name, "Content-Length")) {
    // Lengths that disagree, in one list or over several fields, leave it
    // open where the body ends; libcurl would take the first number of
    // each field and the last field. Repeats of one value are harmless.
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      std::string_view element = trim(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (element.empty()) continue;  // an empty list element counts for nothing
      bool digits = true;
      for (const char c : element) digits = digits && isDigit(c);
      // "007" and "7" give the same length.
      while (digits && element.size() > 1 && element.front() == '0') element.remove_prefix(1);
      if (contentLengthText_.empty()) {
        contentLengthText_ = std::string(element);
        if (digits && element.size() <= 19) {
          std::uint64_t length = 0;
          for (const char c : element) length = length * 10 + static_cast<std::uint64_t>(c - '0');
          contentLength_ = length;
        }
      } else if (element != contentLengthText_) {
        return Error{"the response has conflicting Content-Length values"};
      }
    }
  }
  return true;
}

}  // namespace dutylamp
