// Quoting bytes for a description, where nothing but printable ASCII
// passes raw, and escaping only what a report line cannot carry in a text
// that must otherwise stay as it came. Both write an escaped byte the same
// way, and both escape every byte mustEscapeInReport names.
#include "dutylamp/base/quote.hpp"

#include <algorithm>
#include <cstdint>

#include "dutylamp/base/byte_words.hpp"

namespace dutylamp {
namespace {

// "\x" and two lower-case hex digits.
constexpr std::size_t kHexEscapeSize = 4;

void appendHexEscape(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out.append("\\x");
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xf]);
}

// True when one of the eight bytes of `word` is one mustEscapeInReport
// names: each of these three tests tells exactly whether the word holds a
// byte below 0x20, a 0x7f or a '|' (though not which byte it is).
[[nodiscard]] bool holdsByteToEscape(std::uint64_t word) noexcept {
  return (bytesBelow(word, 0x20) | bytesEqual(word, 0x7f) | bytesEqual(word, '|')) != 0;
}

// The first byte in [p, end) that mustEscapeInReport names, or `end`.
// Eight bytes at a time, as nearly every text has none (a CRITICAL report
// holds thousands of addresses); mustEscapeInReport finds the byte in a
// word that holds one. The bytes after the last whole word are tested
// with the text's last eight.
[[nodiscard]] const char* findByteToEscape(const char* p, const char* end) noexcept {
  const char* const start = p;
  for (; end - p >= 8; p += 8) {
    if (holdsByteToEscape(loadLittleEndian<std::uint64_t>(p)))
      return std::find_if(p, p + 8, mustEscapeInReport);
  }
  if (p != end && end - start >= 8 && !holdsByteToEscape(loadLittleEndian<std::uint64_t>(end - 8)))
    return end;
  return std::find_if(p, end, mustEscapeInReport);
}

}  // namespace

void appendQuoted(std::string& out, std::string_view bytes, char quote, std::size_t maxShown) {
  const std::string_view shown = bytes.substr(0, maxShown);
  out.push_back(quote);
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == quote || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\r') {
      out.append("\\r");
    } else if (mustEscapeInReport(c) || byte >= 0x80) {
      appendHexEscape(out, byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back(quote);
  if (shown.size() < bytes.size()) out.append("...");
}

std::string quoted(std::string_view bytes, char quote, std::size_t maxShown) {
  std::string out;
  appendQuoted(out, bytes, quote, maxShown);
  return out;
}

void appendReportSafe(std::string& out, std::string_view bytes) {
  // Runs without such a byte go out whole: almost every text is one.
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (;;) {
    const char* const toEscape = findByteToEscape(p, end);
    out.append(p, static_cast<std::size_t>(toEscape - p));
    if (toEscape == end) return;
    appendHexEscape(out, static_cast<unsigned char>(*toEscape));
    p = toEscape + 1;
  }
}

std::string reportSafe(std::string_view bytes) {
  std::string out;
  out.reserve(reportSafeSize(bytes));
  appendReportSafe(out, bytes);
  return out;
}

std::size_t reportSafeSize(std::string_view bytes) noexcept {
  std::size_t escapes = 0;
  const char* const end = bytes.data() + bytes.size();
  for (const char* p = findByteToEscape(bytes.data(), end); p != end;
       p = findByteToEscape(p + 1, end)) {
    ++escapes;
  }
  return bytes.size() + escapes * (kHexEscapeSize - 1);
}

}  // namespace dutylamp
