// Quoting bytes for a description, where nothing but printable ASCII
// passes raw, and escaping only the controls of a text that must otherwise
// stay as it came. Both write an escaped byte the same way.
#include "dutylamp/base/quote.hpp"

#include <algorithm>
#include <cstdint>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/byte_words.hpp"

namespace dutylamp {
namespace {

// "\x" and two lower-case hex digits.
constexpr std::size_t kHexEscapeSize = 4;

template <class Text>
void appendHexEscape(Text& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out.append("\\x");
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xf]);
}

// True when one of the eight bytes of `word` is a control: a byte below
// 0x20, or one of 0x7f, is told exactly by these two tests (though not
// which byte it is).
[[nodiscard]] bool holdsControl(std::uint64_t word) noexcept {
  return (bytesBelow(word, 0x20) | bytesEqual(word, 0x7f)) != 0;
}

// The first control byte in [p, end), or `end`. Eight bytes at a time, as
// nearly every text has none (a CRITICAL report holds thousands of
// addresses); isControl finds the byte in a word that holds one. The
// bytes after the last whole word are tested with the text's last eight.
[[nodiscard]] const char* findControl(const char* p, const char* end) noexcept {
  const char* const start = p;
  for (; end - p >= 8; p += 8) {
    if (holdsControl(loadLittleEndian<std::uint64_t>(p))) return std::find_if(p, p + 8, isControl);
  }
  if (p != end && end - start >= 8 && !holdsControl(loadLittleEndian<std::uint64_t>(end - 8)))
    return end;
  return std::find_if(p, end, isControl);
}

// appendEscapingControls into either kind of text.
template <class Text>
void appendControlsEscaped(Text& out, std::string_view bytes) {
  // Runs without a control go out whole: almost every text is one.
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (;;) {
    const char* const control = findControl(p, end);
    out.append(p, static_cast<std::size_t>(control - p));
    if (control == end) return;
    appendHexEscape(out, static_cast<unsigned char>(*control));
    p = control + 1;
  }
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
    } else if (byte >= 0x20 && byte < 0x7f) {
      out.push_back(c);
    } else {
      appendHexEscape(out, byte);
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

void appendEscapingControls(std::string& out, std::string_view bytes) {
  appendControlsEscaped(out, bytes);
}

std::size_t sizeEscapingControls(std::string_view bytes) noexcept {
  std::size_t controls = 0;
  const char* const end = bytes.data() + bytes.size();
  for (const char* p = findControl(bytes.data(), end); p != end; p = findControl(p + 1, end)) {
    ++controls;
  }
  return bytes.size() + controls * (kHexEscapeSize - 1);
}

}  // namespace dutylamp
