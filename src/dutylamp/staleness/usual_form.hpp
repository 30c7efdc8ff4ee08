// The service's own form of a last activity, exactly "YYYY-MM-DD HH:MM:SS":
// the time of day that LastActiveReader reads in place, eight bytes at a
// time, once it knows the date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dutylamp/base/byte_words.hpp"

namespace dutylamp {

// The form as a shape: '0' where a digit stands. Its first ten bytes are
// the date.
inline constexpr std::string_view kUsualForm = "0000-00-00 00:00:00";
inline constexpr std::size_t kUsualDateSize = 10;

// Eight bytes of the form. XOR with `bytes` leaves 0 in a separator that
// matches and 0..9 in a digit; the rest is flagged without a branch (this
// runs once per roster entry).
struct UsualWordShape {
  std::uint64_t bytes = 0;   // the shape's bytes, the first lowest
  std::uint64_t digits = 0;  // 0xFF where the shape has a digit
};

// The shape of the form's bytes `at` to `at` + 7.
[[nodiscard]] constexpr UsualWordShape usualWordShape(std::size_t at) noexcept {
  UsualWordShape shape;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(kUsualForm[at + i]));
    shape.bytes |= c << (8 * i);
    if (kUsualForm[at + i] == '0') shape.digits |= std::uint64_t{0xFF} << (8 * i);
  }
  return shape;
}

// True when `values`, eight bytes XOR `shape.bytes`, have the shape. A
// byte of 0xFA or more makes the addition carry into its neighbour, but
// such a byte is refused by the nibble test anyway.
[[nodiscard, gnu::always_inline]] inline bool usualWordFits(std::uint64_t values,
                                                            UsualWordShape shape) noexcept {
  const std::uint64_t notDigit =
      (values & 0xF0F0F0F0F0F0F0F0U) | ((values + 0x0606060606060606U) & 0x1010101010101010U);
  return ((values & ~shape.digits) | (notDigit & shape.digits)) == 0;
}

// The number of the two digits in bytes `at` and `at` + 1 of `values`.
[[nodiscard, gnu::always_inline]] inline std::int32_t usualTwoDigits(std::uint64_t values,
                                                                     int at) noexcept {
  return static_cast<std::int32_t>((values >> (8 * at)) & 0xF) * 10 +
         static_cast<std::int32_t>((values >> (8 * at + 8)) & 0xF);
}

// A time of day: hour [0:23], minute [0:59], second [0:59].
struct UsualTimeOfDay {
  std::int32_t hour;
  std::int32_t minute;
  std::int32_t second;
};

// The rest after the date, " HH:MM:SS" at `p` (9 bytes), into `time`;
// false unless it has that shape with every element in range.
[[nodiscard, gnu::always_inline]] inline bool readUsualTimeOfDay(const char* p,
                                                                 UsualTimeOfDay& time) noexcept {
  constexpr UsualWordShape kFrom11 = usualWordShape(11);
  const std::uint64_t values = loadLittleEndian<std::uint64_t>(p + 1) ^ kFrom11.bytes;
  if (p[0] != ' ' || !usualWordFits(values, kFrom11)) return false;
  time = {usualTwoDigits(values, 0), usualTwoDigits(values, 3), usualTwoDigits(values, 6)};
  return time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

}  // namespace dutylamp
