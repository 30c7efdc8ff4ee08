// TEMPORARY stand-in for the staleness rule (fixed UTC+2).
#include "dutylamp/staleness.hpp"

#include <chrono>
#include <limits>
#include <string>

#include "dutylamp/report.hpp"
#include "dutylamp/result.hpp"

namespace dutylamp {
namespace {

// Only ages strictly above this count are stale; exactly 1471 minutes is not.
constexpr std::int64_t kStaleAfterMinutes = 1471;

// Reads "YYYY-MM-DD 1*SP H[H]:MM:SS[.1*9DIGIT] 1*SP CEST" as seconds and
// nanoseconds since the epoch at UTC+2.
Result<std::pair<std::int64_t, std::int64_t>> readTimestamp(std::string_view text) {
  std::size_t at = 0;
  const auto fail = [&](std::string_view what) {
    return Error{"cannot read '" + std::string(text) + "' as a timestamp: bad " +
                 std::string(what)};
  };
  // Reads at most maxDigits digits into out and succeeds with at least minDigits; a non-digit
  // stops it unconsumed, so "7:05" read with (1, 2) gives 7 and leaves ':' next.
  const auto number = [&](std::size_t minDigits, std::size_t maxDigits, int& out) {
    std::size_t count = 0;
    out = 0;
    while (at < text.size() && count < maxDigits && text[at] >= '0' && text[at] <= '9') {
      out = out * 10 + (text[at] - '0');
      ++at;
      ++count;
    }
    return count >= minDigits;
  };
  const auto literal = [&](char c) {
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  };
  // Needs at least one space and takes all that follow.
  const auto spaces = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] == ' ') ++at;
    return at > from;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!number(4, 4, year) || !literal('-')) return fail("year");
  if (!number(2, 2, month) || month < 1 || month > 12 || !literal('-')) return fail("month");
  if (!number(2, 2, day) || !spaces()) return fail("day");
  if (!number(1, 2, hour) || hour > 23 || !literal(':')) return fail("hour");
  if (!number(2, 2, minute) || minute > 59 || !literal(':')) return fail("minute");
  if (!number(2, 2, second) || second > 59) return fail("second");
  std::int64_t nanos = 0;
  // Up to nine fraction digits, scaled to nanoseconds: ".5" gives 500000000. A tenth digit is left
  // unread, and the zone check then fails on it.
  if (literal('.')) {
    int digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
      nanos = nanos * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0) return fail("fraction");
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  if (!spaces() || text.substr(at) != "CEST") return fail("zone");
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // The day's upper bound is checked only here, by the calendar, so February 30 fails as a bad
  // day.
  if (!date.ok()) return fail("day");
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // CEST is UTC+2, so two hours come off the local time: day 0 at 02:00:00 gives 7200 - 7200 = 0
  // seconds.
  return std::pair{days * 86400 + hour * 3600 + minute * 60 + second - 2 * 3600, nanos};
}

std::int64_t minutesSince(std::int64_t seconds, std::int64_t nanos) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t nowNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000;
  std::int64_t age = 0;
  // Below -kLimit seconds the nanosecond product would overflow, so the age goes straight to the
  // maximum.
  if (seconds < -kLimit) {
    age = std::numeric_limits<std::int64_t>::max();
  } else {
    const std::int64_t instant = seconds * 1'000'000'000 + nanos;
    if (__builtin_sub_overflow(nowNanos, instant, &age))
      age = std::numeric_limits<std::int64_t>::max();
  }
  // Whole minutes plus the remainder as a fraction, then truncated: an age of 90e9 ns is 1 + 0.5,
  // giving 1; a future instant's age of -90e9 ns gives -1.
  const std::int64_t whole = age / 60'000'000'000;
  const double rest = static_cast<double>(age % 60'000'000'000) / 6e10;
  return static_cast<std::int64_t>(static_cast<double>(whole) + rest);
}

}  // namespace

// Linear search over the entries: a known address takes the new minutes in place, a new one is
// appended.
void StaleMinutes::set(std::string_view email, std::int64_t minutes) {
  for (Entry& entry : entries_) {
    if (entry.first == email) {
      entry.second = minutes;
      return;
    }
  }
  entries_.emplace_back(email, minutes);
}

StaleMinutes findStaleAdmins(const Oncall& roster) {
  StaleMinutes stale;
  for (const OncallAdmins& admin : roster) {
    // Each Last_active is read with " CEST" appended, so it must carry no zone of its own; an
    // empty or unreadable text goes to failUnknown with the parse error.
    auto instant = readTimestamp(std::string(admin.Last_active) + " CEST");
    if (!instant) failUnknown(instant.error());
    const std::int64_t minutes = minutesSince(instant->first, instant->second);
    if (minutes > kStaleAfterMinutes) stale.set(admin.Email, minutes);
  }
  return stale;
}

}  // namespace dutylamp
