// Reading Last_active + " CEST": the accepted forms and every refusal, with
// the description the UNKNOWN line will carry.
#include "dutylamp/staleness/timestamp.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dutylamp/staleness/civil.hpp"

namespace dutylamp {
namespace {

TEST(Timestamp, AcceptedForms) {
  const struct {
    const char* text;
    CivilTime expected;
  } kCases[] = {
      {"2024-06-01 12:34:56 CEST", {2024, 6, 1, 12, 34, 56, 0}},
      {"2024-06-01 12:34:56.250 CEST", {2024, 6, 1, 12, 34, 56, 250'000'000}},
      {"2024-06-01 12:34:56.5 CEST", {2024, 6, 1, 12, 34, 56, 500'000'000}},
      {"2024-06-01 12:34:56.123456789 CEST", {2024, 6, 1, 12, 34, 56, 123'456'789}},
      // Digits past the ninth are dropped, not rounded.
      {"2024-06-01 12:34:56.1234567899999 CEST", {2024, 6, 1, 12, 34, 56, 123'456'789}},
      {"2024-06-01 12:34:56  CEST", {2024, 6, 1, 12, 34, 56, 0}},  // trailing space
      {"2024-06-01    12:34:56 CEST", {2024, 6, 1, 12, 34, 56, 0}},
      {"2024-06-01 7:05:09 CEST", {2024, 6, 1, 7, 5, 9, 0}},
      {"2024-06-01 07:05:09 CEST", {2024, 6, 1, 7, 5, 9, 0}},
      {"2020-02-29 23:59:59 CEST", {2020, 2, 29, 23, 59, 59, 0}},
      {"2000-02-29 00:00:00 CEST", {2000, 2, 29, 0, 0, 0, 0}},
      {"0000-01-01 00:00:00 CEST", {0, 1, 1, 0, 0, 0, 0}},
      {"9999-12-31 23:59:59.999999999 CEST", {9999, 12, 31, 23, 59, 59, 999'999'999}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto t = readTimestamp(c.text);
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_EQ(t->year, c.expected.year);
    EXPECT_EQ(t->month, c.expected.month);
    EXPECT_EQ(t->day, c.expected.day);
    EXPECT_EQ(t->hour, c.expected.hour);
    EXPECT_EQ(t->minute, c.expected.minute);
    EXPECT_EQ(t->second, c.expected.second);
    EXPECT_EQ(t->nanosecond, c.expected.nanosecond);
  }
}

TEST(Timestamp, Refusals) {
  const struct {
    std::string text;
    const char* what;
    const char* shown = nullptr;  // the text as quoted, where escapes change it
  } kCases[] = {
      {" CEST", "expected a four-digit year"},  // empty Last_active
      {" 2024-06-01 12:00:00 CEST", "expected a four-digit year"},
      {"24-06-01 12:00:00 CEST", "expected a four-digit year"},
      {"20240-06-01 12:00:00 CEST", "expected '-' after the year"},
      {"2024-6-01 12:00:00 CEST", "expected a two-digit month"},
      {"2024-13-01 12:00:00 CEST", "month out of range"},
      {"2024-00-01 12:00:00 CEST", "month out of range"},
      {"2024-06/01 12:00:00 CEST", "expected '-' after the month"},
      {"2024-06-1 12:00:00 CEST", "expected a two-digit day"},
      {"2024-06-01T12:00:00 CEST", "expected a space after the date"},
      {"2024-06-01\t12:00:00 CEST", "expected a space after the date",
       "2024-06-01\\t12:00:00 CEST"},
      {"2024-06-01 24:00:00 CEST", "hour out of range"},
      {"2024-06-01 123:00:00 CEST", "expected ':' after the hour"},
      {"2024-06-01 :00:00 CEST", "expected an hour of one or two digits"},
      {"2024-06-01 12:60:00 CEST", "minute out of range"},
      {"2024-06-01 12:5:00 CEST", "expected a two-digit minute"},
      {"2024-06-01 12:00 CEST", "expected ':' after the minute"},  // missing seconds
      {"2024-06-01 12:00:60 CEST", "seconds out of range"},
      {"2024-06-01 12:00:0 CEST", "expected two-digit seconds"},
      {"2024-06-01 12:00:00,5 CEST", "expected '.' or a space after the seconds"},
      {"2024-06-01 12:00:00. CEST", "expected a digit after '.'"},
      {"2024-06-01 12:00:00.5x CEST", "expected a space after the fraction"},
      {"2024-06-01 12:00:00 CEST CEST", "extra text \" CEST\" after the zone \"CEST\""},
      {"2024-06-01 12:00:00 UTC CEST", "extra text \" CEST\" after the zone \"UTC\""},
      {"2024-06-01 12:00:00 +0200 CEST", "expected a zone abbreviation at \"+0200 CEST\""},
      {"2024-06-01 12:00:00 Z CEST", "expected a zone abbreviation at \"Z CEST\""},
      {"2024-06-01 12:00:00 EST", "the zone \"EST\" is not CEST"},
      {"2024-06-01 12:00:00 ", "expected a zone abbreviation at \"\""},
      {"2019-02-29 12:00:00 CEST", "day out of range"},
      {"1900-02-29 12:00:00 CEST", "day out of range"},
      {"2019-04-31 12:00:00 CEST", "day out of range"},
      {"2019-04-00 12:00:00 CEST", "day out of range"},
      // The day is judged last: a later fault wins over it.
      {"2019-02-29 12:00:00 UTC CEST", "extra text \" CEST\" after the zone \"UTC\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto t = readTimestamp(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(),
              "cannot read \"" + (c.shown ? c.shown : c.text) + "\" as a time: " + c.what);
  }
}

TEST(Timestamp, DescriptionStaysOneLine) {
  const auto t = readTimestamp(std::string("2024-06-01\n12:00:00 \"\\\x01 CEST"));
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(),
            "cannot read \"2024-06-01\\n12:00:00 \\\"\\\\\\x01 CEST\" as a time: expected a space "
            "after the date");
}

// LastActiveReader remembers the dates it read, one for each day of the
// month: a remembered date must serve only a text with the very same date,
// never one that differs in the day alone, nor the same day of another
// month or year, which may not exist (31 April, 29 February of a common
// year). Every text, whatever came before, must read as the full reader
// reads it with " CEST" appended, in value (as local seconds) and in
// error.
TEST(Timestamp, LastActiveReaderRemembersNoDateThatDiffers) {
  std::vector<std::string> texts = {
      "",
      "1970-01-01 00:00:00",  // the date every place holds at first
      "1970-01-01 00:00:01",
      "1970-01-02 00:00:00",
      "1971-01-01 00:00:00",
      "2024-02-29 12:00:00",
      "2023-02-29 12:00:00",  // same place, no such day
      "2024-02-29 12:00:00",
      "2024-01-31 08:00:00",
      "2024-04-31 08:00:00",  // same place, no such day
      "2024-03-31 08:00:00",
      "2024-03-01 23:59:59",
      "2024-03-01 23:59:59.5",
      "2024-03-01 24:00:00",  // a known date, an hour out of range
      "2024-03-01 23:60:00",
      "2024-03-01 23:59:60",
      "2024-03-01 7:00:00",  // a known date, another form
      "2024-03-01T07:00:00",
      "2024-03-01\t07:00:00",
      "2024-03-01  07:00:00",
      "2024-03-01 07:00:00 ",
      "2024-03-01 07:00:00 CEST",
      "2024-03-01 07:00:0x",
      "2024-03-17 07:00:00",  // one tens digit apart
      "2024-03-11 07:00:00",  // one ones digit apart
      "1900-02-28 00:00:00",
      "1900-02-29 00:00:00",
      "2000-02-29 00:00:00",
      "0000-01-01 00:00:00",
      "9999-12-31 23:59:59",
      "+024-06-01 12:34:56",
  };
  // Then many texts over a few years and months, so that most dates come
  // again, some replaced by a date of their place that does not exist.
  std::uint64_t state = 0x2545F4914F6CDD1DU;
  const auto draw = [&](std::uint64_t bound) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    return static_cast<int>((state >> 33) % bound);
  };
  constexpr std::array<int, 4> kYears = {1900, 2000, 2023, 2024};
  for (int i = 0; i < 20000; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                  kYears[static_cast<std::size_t>(draw(kYears.size()))], draw(14), draw(33),
                  draw(25), draw(61), draw(61));
    std::string mutated = text;
    if (draw(8) == 0) mutated[static_cast<std::size_t>(draw(19))] = "0123456789- :.Tx"[draw(16)];
    texts.push_back(mutated);
  }
  LastActiveReader reader;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto remembered = reader.read(text);
    const auto full = readTimestamp(text + " CEST");
    ASSERT_EQ(remembered.has_value(), full.has_value());
    if (!full) {
      EXPECT_EQ(remembered.error(), full.error());
      continue;
    }
    const CivilTime& t = *full;
    EXPECT_EQ(remembered->seconds, daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                                       t.minute * 60 + t.second);
    EXPECT_EQ(remembered->nanosecond, t.nanosecond);
  }
}

}  // namespace
}  // namespace dutylamp
