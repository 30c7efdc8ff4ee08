// What the fuzz targets share: turning the raw input into text, stating a
// property so that a broken one stops the run with its reason, and the
// checks of well-formed UTF-8 and of single-line descriptions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dutylamp::fuzz {

[[nodiscard]] inline std::string_view asText(const std::uint8_t* data, std::size_t size) noexcept {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the process when a property does not hold: libFuzzer keeps the
// input as a crash, the replay test fails on it.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogate
// code points, nothing above U+10FFFF.
[[nodiscard]] inline bool isValidUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 < 0x80) {
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// Whether `text` could break the one-line report: a line feed, another
// control byte or DEL anywhere in it.
[[nodiscard]] inline bool hasControlBytes(std::string_view text) noexcept {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

// The input cut into `count` parts at its first `count - 1` line feeds;
// parts past the input's end are empty. Lets one byte string drive a
// function of several texts.
template <std::size_t kCount>
[[nodiscard]] std::array<std::string_view, kCount> splitLines(std::string_view text) noexcept {
  std::array<std::string_view, kCount> parts{};
  for (std::size_t i = 0; i + 1 < kCount; ++i) {
    const std::size_t end = text.find('\n');
    parts[i] = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  parts[kCount - 1] = text;
  return parts;
}

}  // namespace dutylamp::fuzz
