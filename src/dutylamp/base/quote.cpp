// Quoting bytes for a description, one byte at a time; nothing is ever
// passed through raw but printable ASCII.
#include "dutylamp/base/quote.hpp"

namespace dutylamp {

void appendQuoted(std::string& out, std::string_view bytes, char quote, std::size_t maxShown) {
  constexpr char kHex[] = "0123456789abcdef";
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
      out.append("\\x");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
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

}  // namespace dutylamp
