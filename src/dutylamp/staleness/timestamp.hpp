// Reading a roster entry's last activity, written by the service as a local
// wall-clock reading to which the check appends " CEST". The reading stays
// a civil time: which instant CEST makes of it is the rule's, through the
// host's zone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

// The zone of every last activity: appended to Last_active, the one zone
// the reader accepts, and the name the rule looks for among the host zone's
// local time types.
inline constexpr std::string_view kCest = "CEST";

// A wall-clock reading as written, not yet tied to any zone.
struct CivilTime {
  std::int64_t year;        // [0:9999]
  std::int32_t month;       // [1:12]
  std::int32_t day;         // [1:length of the month]
  std::int32_t hour;        // [0:23]
  std::int32_t minute;      // [0:59]
  std::int32_t second;      // [0:59]
  std::int32_t nanosecond;  // [0:999999999]
};

// Reads `text` (Last_active + " CEST") in the form
//   YYYY-MM-DD<spaces>H[H]:MM:SS[.fraction]<spaces>CEST
// where <spaces> is one or more U+0020 and the fraction is '.' and one or
// more digits, of which the first nine count (nanoseconds). Elements are
// checked left to right and the first failure wins; the day is checked
// against the month's length last. On failure returns an error of the form
// `cannot read "<text>" as a time: <what failed>`, control bytes, quotes
// and backslashes in the text escaped so the description stays one line.
[[nodiscard]] Result<CivilTime> readTimestamp(std::string_view text);

// readTimestamp(lastActive + " CEST"): the same reading or the same error.
// The service's own form, exactly "YYYY-MM-DD HH:MM:SS" with every element
// in range, is read in place; anything else is formed in `scratch` (reused
// across entries so that a roster costs one allocation) and read in full.
[[nodiscard]] Result<CivilTime> readLastActive(std::string_view lastActive, std::string& scratch);

}  // namespace dutylamp
