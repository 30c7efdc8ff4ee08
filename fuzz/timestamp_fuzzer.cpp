// The timestamp reader on any text, as written and with the " CEST" the
// check appends. Beyond not crashing: a reading lies within the calendar
// and re-formats to a text that reads back to the same fields; a refusal
// names the text and stays on one line. And the rule's fast roads against
// the exact ones: each line of the input, read one after the other by one
// LastActiveReader, which remembers dates, reads as the full reader reads
// it with " CEST", in value and in error; and the age in whole minutes by
// ageMinutes is the exact one, for the clock and instant the input's first
// 32 bytes name and for clocks around the bound where its shortcut ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dutylamp/staleness/civil.hpp"
#include "dutylamp/staleness/staleness.hpp"
#include "dutylamp/staleness/timestamp.hpp"
#include "fuzz_support.hpp"

namespace dutylamp::fuzz {
namespace {

[[nodiscard]] bool sameFields(const CivilTime& a, const CivilTime& b) noexcept {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.nanosecond == b.nanosecond;
}

// The reading in the service's own form, with all nine fraction digits.
[[nodiscard]] std::string format(const CivilTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d.%09d CEST",
                static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second,
                t.nanosecond);
  return text;
}

void checkReading(std::string_view text) {
  const Result<CivilTime> reading = readTimestamp(text);
  if (!reading) {
    require(reading.error().starts_with("cannot read \""), "a refusal names the text");
    require(!hasControlBytes(reading.error()), "a refusal is described on one line");
    return;
  }
  const CivilTime& t = *reading;
  require(t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
              t.day <= daysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 &&
              t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 &&
              t.nanosecond >= 0 && t.nanosecond <= 999'999'999,
          "a reading lies within the calendar and the clock");
  require(text.ends_with(" CEST"), "a reading always carries CEST");
  const Result<CivilTime> again = readTimestamp(format(t));
  require(again && sameFields(t, *again), "a reading re-formats to the same fields");
}

void checkLastActive(LastActiveReader& reader, std::string_view lastActive) {
  const Result<LocalReading> remembered = reader.read(lastActive);
  const Result<CivilTime> full = readTimestamp(std::string(lastActive) + " CEST");
  require(remembered.has_value() == full.has_value(),
          "the rule's reader accepts what the full one does");
  if (!full) {
    require(remembered.error() == full.error(), "the rule's reader refuses as the full one does");
    return;
  }
  const CivilTime& t = *full;
  require(remembered->seconds == daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                                     t.minute * 60 + t.second &&
              remembered->nanosecond == t.nanosecond,
          "the rule's reader reads the same local time as the full one");
}

void checkAge(std::string_view bytes) {
  if (bytes.size() < 32) return;
  std::int64_t values[4];
  std::memcpy(values, bytes.data(), sizeof values);
  const auto agree = [](WallTime now, std::int64_t seconds, std::int64_t nanoseconds) {
    require(ageMinutes(now, seconds, nanoseconds) ==
                wholeMinutes(ageNanoseconds(now, seconds, nanoseconds)),
            "the age's shortcut gives the exact whole minutes");
  };
  agree({values[0], values[1]}, values[2], values[3]);
  // 2^18 minutes, where the shortcut ends, give or take a minute; the
  // instant a quarter of the input's, so that no sum overflows.
  constexpr std::int64_t kBound = (std::int64_t{1} << 18) * 60;
  const std::int64_t instant = values[2] / 4;
  const std::int64_t offset = values[0] % 61;
  const auto nanoseconds = [](std::int64_t value) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) % 1'000'000'000U);
  };
  for (const std::int64_t sign : {1, -1}) {
    agree({instant + sign * (kBound + offset), nanoseconds(values[1])}, instant,
          nanoseconds(values[3]));
  }
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = dutylamp::fuzz::asText(data, size);
  dutylamp::fuzz::checkReading(text);
  dutylamp::fuzz::checkReading(std::string(text) + " CEST");
  dutylamp::fuzz::checkAge(text);
  dutylamp::LastActiveReader reader;
  for (std::string_view rest = text;;) {
    const std::size_t end = rest.find('\n');
    dutylamp::fuzz::checkLastActive(reader, rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
