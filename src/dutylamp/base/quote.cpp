// Quoting bytes for a description, where nothing but printable ASCII
// passes raw, and escaping only the controls of a text that must otherwise
// stay as it came. Both write an escaped byte the same way.
#include "dutylamp/base/quote.hpp"

#include <algorithm>

#include "dutylamp/base/ascii.hpp"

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

// appendEscapingControls into either kind of text.
template <class Text>
void appendControlsEscaped(Text& out, std::string_view bytes) {
  // Runs without a control go out whole: almost every text is one.
  for (;;) {
    const auto control = std::find_if(bytes.begin(), bytes.end(), isControl);
    out.append(bytes.begin(), control);
    if (control == bytes.end()) return;
    appendHexEscape(out, static_cast<unsigned char>(*control));
    bytes.remove_prefix(static_cast<std::size_t>(control - bytes.begin()) + 1);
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

void appendEscapingControls(HugePageText& out, std::string_view bytes) {
  appendControlsEscaped(out, bytes);
}

std::size_t sizeEscapingControls(std::string_view bytes) noexcept {
  const auto controls =
      static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), isControl));
  return bytes.size() + controls * (kHexEscapeSize - 1);
}

}  // namespace dutylamp
