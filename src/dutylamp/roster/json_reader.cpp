// The JSON reader's parts that need not be inline: its descriptions of a
// refused byte, met once a document, and the UTF-8 form of an escape.
#include "dutylamp/roster/json_reader.hpp"

#include "dutylamp/base/quote.hpp"

namespace dutylamp::json_reader {

std::string unexpectedByte(char byte, std::string_view where) {
  return "unexpected byte " + quoted(std::string_view(&byte, 1)) + " " + std::string(where);
}

Utf8Form utf8Of(std::uint32_t codePoint) noexcept {
  const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
  if (codePoint < 0x80) return {{byte(codePoint)}, 1};
  if (codePoint < 0x800) {
    return {{byte(0xC0 | (codePoint >> 6)), byte(0x80 | (codePoint & 0x3F))}, 2};
  }
  if (codePoint < 0x10000) {
    return {{byte(0xE0 | (codePoint >> 12)), byte(0x80 | ((codePoint >> 6) & 0x3F)),
             byte(0x80 | (codePoint & 0x3F))},
            3};
  }
  return {{byte(0xF0 | (codePoint >> 18)), byte(0x80 | ((codePoint >> 12) & 0x3F)),
           byte(0x80 | ((codePoint >> 6) & 0x3F)), byte(0x80 | (codePoint & 0x3F))},
          4};
}

}  // namespace dutylamp::json_reader
