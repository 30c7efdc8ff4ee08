// The character classes and the case rule of the texts the check reads:
// HTTP heads, URLs, settings, zone rules and timestamps. All of them are
// ASCII by definition, so none of these looks at the locale, and bytes of
// 0x80 and more are never letters or digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dutylamp {

[[nodiscard]] constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

[[nodiscard]] constexpr bool isLetter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `c` is a control character (CTL): bytes 0x00 to 0x1f and 0x7f.
[[nodiscard]] constexpr bool isControl(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// The value of the hexadecimal digit `c` (either case), or -1 when `c` is
// none.
[[nodiscard]] constexpr int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `c` with an upper-case ASCII letter made lower-case; anything else as is.
[[nodiscard]] constexpr char toLower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII letters made lower-case. Throws std::bad_alloc only.
[[nodiscard]] inline std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toLower(c);
  return out;
}

// Whether `a` and `b` are equal with ASCII letter case ignored.
[[nodiscard]] constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (toLower(a[i]) != toLower(b[i])) return false;
  }
  return true;
}

// `text` without the spaces and tabs around it (HTTP's optional white space).
[[nodiscard]] constexpr std::string_view trimBlanks(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// `text` read as 1*DIGIT (leading zeros allowed) when it is that and its
// value is at most `max`; std::nullopt otherwise. Never overflows.
[[nodiscard]] constexpr std::optional<std::uint64_t> parseDecimal(std::string_view text,
                                                                  std::uint64_t max) noexcept {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before the step, so that no `max` can let the value wrap.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace dutylamp
