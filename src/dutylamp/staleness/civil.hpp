// Proleptic Gregorian calendar arithmetic on day counts since 1970-01-01.
// The timestamp reader, the zone rules and the staleness rule all meet here,
// so years 0000 to 9999 (and well beyond) never overflow 64-bit seconds.
#pragma once

#include <cstdint>

namespace dutylamp {

// A calendar date: month [1:12], day [1:31].
struct CivilDate {
  std::int64_t year;
  std::int32_t month;
  std::int32_t day;
};

// True for Gregorian leap years (every fourth, except centuries not divisible by 400).
[[nodiscard]] constexpr bool isLeapYear(std::int64_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days in `month` [1:12] of `year`; February has 29 in leap years.
// Arithmetic, not a table: GCC copies a local table to the stack at every
// call, which made this an out-of-line call on the timestamp reader's road.
[[nodiscard]] constexpr std::int32_t daysInMonth(std::int64_t year, std::int32_t month) noexcept {
  if (month == 2) return isLeapYear(year) ? 29 : 28;
  // 31 in the odd months up to July and the even ones from August on.
  return 30 + ((month + (month >> 3)) & 1);
}

// Days from 1970-01-01 to the given date (negative before it). The date must
// be valid; any year whose day count fits in int64 works. Counts in 400-year
// eras of 146097 days, starting each year on 1 March so the leap day is last.
[[nodiscard]] constexpr std::int64_t daysFromCivil(std::int64_t year, std::int32_t month,
                                                   std::int32_t day) noexcept {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;                             // [0, 399]
  const std::int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;    // [0, 11]
  const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;  // [0, 365]
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The date `days` after 1970-01-01; the inverse of daysFromCivil.
[[nodiscard]] constexpr CivilDate civilFromDays(std::int64_t days) noexcept {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;  // [0, 146096]
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;  // [0, 11]
  const auto day = static_cast<std::int32_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const auto month =
      static_cast<std::int32_t>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Day of the week of the day `days` after 1970-01-01, 0 = Sunday [0:6].
[[nodiscard]] constexpr std::int32_t weekdayFromDays(std::int64_t days) noexcept {
  return static_cast<std::int32_t>(days >= -4 ? (days + 4) % 7 : (days + 5) % 7 + 6);
}

// Division rounding toward negative infinity, for instants before 1970; `divisor` > 0.
[[nodiscard]] constexpr std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) noexcept {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

}  // namespace dutylamp
