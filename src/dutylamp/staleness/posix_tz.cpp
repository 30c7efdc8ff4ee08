// Reading and evaluating the rule string of a zone file. It works on the
// text alone and never on the host's own zone or clock.
#include "dutylamp/staleness/posix_tz.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/text_cursor.hpp"
#include "dutylamp/staleness/civil.hpp"

namespace dutylamp {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The rule text and the position in it.
struct Reader : TextCursor {
  // number = 1 or more decimal digits, at most `max`.
  [[nodiscard]] std::optional<std::int32_t> number(std::int32_t max) noexcept {
    const std::size_t start = pos;
    std::int32_t value = 0;
    while (!atEnd() && isDigit(text[pos])) {
      value = value * 10 + (text[pos] - '0');
      if (value > max) return std::nullopt;
      ++pos;
    }
    if (pos == start) return std::nullopt;
    return value;
  }
};

[[nodiscard]] Error refuse(const Reader& in, std::string_view what) {
  return Error{"zone rule \"" + std::string(in.text) + "\": " + std::string(what)};
}

[[nodiscard]] bool isQuotedNameChar(char c) noexcept {
  return isLetter(c) || isDigit(c) || c == '+' || c == '-';
}

// name = 3 or more ASCII letters | "<" 3 or more of [A-Za-z0-9+-] ">"
[[nodiscard]] std::optional<std::string> readName(Reader& in) {
  const bool quoted = in.take('<');
  const std::size_t start = in.pos;
  while (!in.atEnd() && (quoted ? isQuotedNameChar(in.peek()) : isLetter(in.peek()))) ++in.pos;
  const std::size_t length = in.pos - start;
  if (length < 3 || (quoted && !in.take('>'))) return std::nullopt;
  return std::string(in.text.substr(start, length));
}

// hms = [+|-]hh[:mm[:ss]], hh [0:maxHours], mm and ss [0:59]; in seconds.
[[nodiscard]] std::optional<std::int32_t> readHms(Reader& in, std::int32_t maxHours) {
  std::int32_t sign = 1;
  if (in.take('-')) {
    sign = -1;
  } else {
    (void)in.take('+');
  }
  const auto hours = in.number(maxHours);
  if (!hours) return std::nullopt;
  std::int32_t seconds = *hours * 3600;
  if (in.take(':')) {
    const auto minutes = in.number(59);
    if (!minutes) return std::nullopt;
    seconds += *minutes * 60;
    if (in.take(':')) {
      const auto secs = in.number(59);
      if (!secs) return std::nullopt;
      seconds += *secs;
    }
  }
  return sign * seconds;
}

// date ["/" time], date = "J" n [1:365] | n [0:365] | "M" m [1:12] "." w [1:5] "." d [0:6]
[[nodiscard]] std::optional<TransitionDate> readDate(Reader& in) {
  TransitionDate date;
  if (in.take('J')) {
    const auto day = in.number(365);
    if (!day || *day < 1) return std::nullopt;
    date.kind = TransitionDate::Kind::kJulian;
    date.day = *day;
  } else if (in.take('M')) {
    const auto month = in.number(12);
    if (!month || *month < 1 || !in.take('.')) return std::nullopt;
    const auto week = in.number(5);
    if (!week || *week < 1 || !in.take('.')) return std::nullopt;
    const auto weekday = in.number(6);
    if (!weekday) return std::nullopt;
    date.kind = TransitionDate::Kind::kMonthWeekDay;
    date.month = *month;
    date.week = *week;
    date.day = *weekday;
  } else {
    const auto day = in.number(365);
    if (!day) return std::nullopt;
    date.kind = TransitionDate::Kind::kDayOfYear;
    date.day = *day;
  }
  if (in.take('/')) {
    const auto time = readHms(in, 167);
    if (!time) return std::nullopt;
    date.time = *time;
  }
  return date;
}

// The instant of the change `date` in `year`, whose wall-clock time is read
// with `offsetBefore`, the offset in effect until the change.
[[nodiscard]] std::int64_t changeAt(const TransitionDate& date, std::int64_t year,
                                    std::int32_t offsetBefore) noexcept {
  std::int64_t days = 0;
  switch (date.kind) {
    case TransitionDate::Kind::kJulian:
      days =
          daysFromCivil(year, 1, 1) + date.day - 1 + (isLeapYear(year) && date.day >= 60 ? 1 : 0);
      break;
    case TransitionDate::Kind::kDayOfYear:
      days = daysFromCivil(year, 1, 1) + date.day;
      break;
    case TransitionDate::Kind::kMonthWeekDay: {
      const std::int64_t first = daysFromCivil(year, date.month, 1);
      std::int32_t dayInMonth = (date.day - weekdayFromDays(first) + 7) % 7 + (date.week - 1) * 7;
      while (dayInMonth >= daysInMonth(year, date.month)) dayInMonth -= 7;  // week 5 = last
      days = first + dayInMonth;
      break;
    }
  }
  return days * kSecondsPerDay + date.time - offsetBefore;
}

}  // namespace

const LocalTimeType& PosixTz::typeAt(std::int64_t unixSeconds) const noexcept {
  if (!hasDst_) return standard_;
  // The latest change at or before the instant decides. Changes normally
  // fall inside their own year, but a change time of up to 167 hours, or a
  // negative one, can carry a change into the neighbouring year: the years
  // around are looked at when the instant is near enough to them for that.
  constexpr std::int64_t kSpill = 9 * kSecondsPerDay;  // 167 h plus any offset
  struct Change {
    std::int64_t at;
    std::int64_t order;  // year * 2 + place in that year: breaks ties at one instant
    bool toDst;
  };
  std::optional<Change> latest;
  const auto consider = [&](std::int64_t year) {
    const std::int64_t start = changeAt(start_, year, standard_.utcOffset);
    const std::int64_t end = changeAt(end_, year, daylight_.utcOffset);
    const bool startFirst = start <= end;
    for (const Change& c : {Change{start, year * 2 + (startFirst ? 0 : 1), true},
                            Change{end, year * 2 + (startFirst ? 1 : 0), false}}) {
      if (c.at <= unixSeconds &&
          (!latest || c.at > latest->at || (c.at == latest->at && c.order > latest->order))) {
        latest = c;
      }
    }
  };
  const std::int64_t year =
      civilFromDays(floorDiv(unixSeconds + standard_.utcOffset, kSecondsPerDay)).year;
  consider(year);
  const std::int64_t yearStart = daysFromCivil(year, 1, 1) * kSecondsPerDay - standard_.utcOffset;
  const std::int64_t nextYearStart =
      daysFromCivil(year + 1, 1, 1) * kSecondsPerDay - standard_.utcOffset;
  if (!latest || unixSeconds < yearStart + kSpill) consider(year - 1);
  if (unixSeconds >= nextYearStart - kSpill) consider(year + 1);
  return latest && latest->toDst ? daylight_ : standard_;
}

Result<PosixTz> parsePosixTz(std::string_view text) {
  Reader in{text};
  PosixTz tz;
  auto name = readName(in);
  if (!name) return refuse(in, "expected a standard time name");
  tz.standard_.abbreviation = std::move(*name);
  // The rule's offsets count hours west of UTC, the opposite of ours.
  const auto offset = readHms(in, 24);
  if (!offset) return refuse(in, "expected the standard time offset");
  tz.standard_.utcOffset = -*offset;
  if (in.atEnd()) return tz;

  name = readName(in);
  if (!name) return refuse(in, "expected a daylight saving time name");
  tz.hasDst_ = true;
  tz.daylight_.abbreviation = std::move(*name);
  tz.daylight_.utcOffset = tz.standard_.utcOffset + 3600;
  if (in.peek() != ',') {
    const auto dstOffset = readHms(in, 24);
    if (!dstOffset) return refuse(in, "expected the daylight saving time offset or ','");
    tz.daylight_.utcOffset = -*dstOffset;
  }
  if (!in.take(',')) return refuse(in, "expected ',' and the daylight saving time rules");
  const auto start = readDate(in);
  if (!start) return refuse(in, "expected the date daylight saving time starts");
  if (!in.take(',')) return refuse(in, "expected ',' after the start date");
  const auto end = readDate(in);
  if (!end) return refuse(in, "expected the date daylight saving time ends");
  if (!in.atEnd()) return refuse(in, "unexpected text after the rules");
  tz.start_ = *start;
  tz.end_ = *end;
  return tz;
}

}  // namespace dutylamp
