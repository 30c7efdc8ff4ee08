// Reading a roster entry's last activity, written by the service as a local
// wall-clock reading to which the check appends " CEST". The reading stays
// a civil time: which instant CEST makes of it is the rule's, through the
// host's zone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dutylamp/base/result.hpp"
#include "dutylamp/staleness/usual_form.hpp"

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

// A reading on the local clock, not yet tied to any zone: seconds since
// 1970-01-01 00:00 of that clock, and nanoseconds [0:999999999].
struct LocalReading {
  std::int64_t seconds;
  std::int32_t nanosecond;
};

// Reads one Last_active after another as readTimestamp(lastActive +
// " CEST") does, into local seconds. Remembers the dates it read: a
// roster's entries share a handful of dates, so the service's own form
// with a date met before is read as its time of day alone, without the
// full reader and the calendar arithmetic (docs/performance.md has what
// that saves).
class LastActiveReader {
 public:
  LastActiveReader() noexcept;

  // readTimestamp(lastActive + " CEST")'s reading as local seconds, or its
  // error. Throws std::bad_alloc only.
  [[nodiscard]] Result<LocalReading> read(std::string_view lastActive) {
    if (lastActive.size() == kUsualForm.size()) {
      // A date met before was read and found valid then: only the time of
      // day is left to read.
      const char* const text = lastActive.data();
      const std::uint64_t head = loadLittleEndian<std::uint64_t>(text),
                          tail = loadLittleEndian<std::uint64_t>(text + 2);
      const KnownDate& known = known_[placeOfDate(tail)];
      if (UsualTimeOfDay time{}; known.head == head && known.tail == tail &&
                                 readUsualTimeOfDay(text + kUsualDateSize, time)) {
        return LocalReading{localSeconds(known.days, time), 0};
      }
    }
    return readAnew(lastActive);
  }

 private:
  // A date read before, "YYYY-MM-DD" as its bytes 0 to 7 and 2 to 9 (the
  // first byte lowest), and its day count since 1970-01-01.
  struct KnownDate {
    std::uint64_t head;
    std::uint64_t tail;
    std::int64_t days;
  };

  // The place in known_ of the date whose bytes 2 to 9 are `tail`: its day
  // of the month, as its two digits say, modulo 32, so that the dates of a
  // month or so never push each other out. Other bytes give a place too,
  // whose date then does not match.
  [[nodiscard]] static std::size_t placeOfDate(std::uint64_t tail) noexcept {
    const auto tens = static_cast<std::size_t>((tail >> 48) & 0xF);
    const auto ones = static_cast<std::size_t>((tail >> 56) & 0xF);
    return (tens * 10 + ones) % 32;
  }

  [[nodiscard]] static std::int64_t localSeconds(std::int64_t days, UsualTimeOfDay time) noexcept {
    return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
  }

  // The reading by readTimestamp, whose date is then remembered.
  [[nodiscard]] Result<LocalReading> readAnew(std::string_view lastActive);

  std::array<KnownDate, 32> known_;
  std::string text_;  // Last_active + " CEST", reused so that a roster costs one allocation
};

}  // namespace dutylamp
