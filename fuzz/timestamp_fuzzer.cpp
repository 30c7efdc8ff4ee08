// The timestamp reader on any text, as written and with the " CEST" the
// check appends. Beyond not crashing: a reading lies within the calendar
// and re-formats to a text that reads back to the same fields; a refusal
// names the text and stays on one line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dutylamp/staleness/civil.hpp"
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

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = dutylamp::fuzz::asText(data, size);
  dutylamp::fuzz::checkReading(text);
  dutylamp::fuzz::checkReading(std::string(text) + " CEST");
  return 0;
}
