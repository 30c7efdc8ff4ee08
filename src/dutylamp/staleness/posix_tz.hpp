// The rule string that ends a zone file ("CET-1CEST,M3.5.0,M10.5.0/3"),
// which tells the local time after the file's last listed transition.
#pragma once

#include <cstdint>
#include <string_view>

#include "dutylamp/base/result.hpp"
#include "dutylamp/staleness/local_time_type.hpp"

namespace dutylamp {

// The day of the year on which daylight saving time starts or ends, and the
// local wall-clock time of day of the change.
struct TransitionDate {
  enum class Kind {
    kJulian,        // Jn: day [1:365], 29 February never counted
    kDayOfYear,     // n: day [0:365], counting 29 February
    kMonthWeekDay,  // Mm.w.d
  };
  Kind kind = Kind::kMonthWeekDay;
  std::int32_t day =
      0;  // kJulian [1:365], kDayOfYear [0:365], kMonthWeekDay weekday [0:6] (0 = Sunday)
  std::int32_t month = 0;    // kMonthWeekDay only, [1:12]
  std::int32_t week = 0;     // kMonthWeekDay only, [1:5] (5 = last)
  std::int32_t time = 7200;  // seconds after local midnight, [-167h:167h]
};

// A parsed rule string: a fixed zone, or standard and daylight saving time
// switching by yearly rules.
class PosixTz {
 public:
  // The local time type in effect at `unixSeconds`. Changes are placed in
  // the years around the instant, so rules whose times spill over a year's
  // end (such as daylight saving time all year) still answer correctly.
  [[nodiscard]] const LocalTimeType& typeAt(std::int64_t unixSeconds) const noexcept;

 private:
  friend Result<PosixTz> parsePosixTz(std::string_view text);

  LocalTimeType standard_;
  LocalTimeType daylight_;
  bool hasDst_ = false;
  TransitionDate start_;  // into daylight saving time, in standard local time
  TransitionDate end_;    // back to standard time, in daylight saving local time
};

// Reads a rule string:
//   tz     = std offset [dst [offset] "," date ["/" time] "," date ["/" time]]
//   name   = 3 or more ASCII letters | "<" 3 or more of [A-Za-z0-9+-] ">"
//   offset = [+|-]hh[:mm[:ss]]  hh [0:24], hours WEST of UTC; dst defaults to std + 1 h
//   time   = [+|-]hh[:mm[:ss]]  hh [0:167] (the extended form, accepted in every version)
//   date   = "J" n | n | "M" m "." w "." d
// The whole text must match. A daylight saving name without rules is
// refused: zone files always carry them, and guessing a default would give
// wrong offsets silently. Returns an error naming the failing element.
[[nodiscard]] Result<PosixTz> parsePosixTz(std::string_view text);

}  // namespace dutylamp
