// The rosters the demo and the benchmarks rely on: CEST wall-clock times,
// the promised share of stale people with a safe margin from the threshold,
// the size per entry and the slow-path bytes.
#include "sample_roster.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace dutylamp {
namespace {

constexpr std::int64_t kNow = 1797325200;  // 2026-12-15 09:00:00 UTC

TEST(CestWallClockTest, WritesUtcPlusTwoHours) {
  const struct {
    std::int64_t unixSeconds;
    const char* expected;
  } kCases[] = {
      {0, "1970-01-01 02:00:00"},
      {-1, "1970-01-01 01:59:59"},
      {951782400, "2000-02-29 02:00:00"},   // a leap day of a century year
      {1767225599, "2026-01-01 01:59:59"},  // crosses a year end
      {1774746000, "2026-03-29 03:00:00"},  // the same offset in spring as all year
      {-62167219200 - 7200, "0000-01-01 00:00:00"},
      {-62167219200 - 7201, "0000-01-01 00:00:00"},  // clamped
      {253402300799 - 7200, "9999-12-31 23:59:59"},
      {INT64_MAX, "9999-12-31 23:59:59"},  // clamped
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.unixSeconds);
    EXPECT_EQ(cestWallClock(c.unixSeconds), c.expected);
  }
}

// Ages in minutes of every "last_active" value in `roster`, read back as
// CEST, to the second.
std::vector<double> agesInMinutes(const std::string& roster, std::int64_t now) {
  std::vector<double> ages;
  for (std::size_t at = 0; (at = roster.find("last_active\"", at)) != std::string::npos;) {
    at = roster.find('"', roster.find(':', at)) + 1;
    std::tm fields{};
    char rest = 0;
    if (std::sscanf(roster.c_str() + at, "%4d-%2d-%2d %2d:%2d:%2d%c", &fields.tm_year,
                    &fields.tm_mon, &fields.tm_mday, &fields.tm_hour, &fields.tm_min,
                    &fields.tm_sec, &rest) != 7) {
      ADD_FAILURE() << "unreadable time at byte " << at;
      return ages;
    }
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    const std::int64_t instant = ::timegm(&fields) - 7200;
    ages.push_back(static_cast<double>(now - instant) / 60.0);
  }
  return ages;
}

// Stale means over 1471 minutes; every age keeps more than two hours from
// that line, so a host that reads CEST as UTC gives the same verdict.
std::size_t countStale(const std::vector<double>& ages) {
  std::size_t stale = 0;
  for (const double age : ages) {
    EXPECT_GE(age, 0.0);
    EXPECT_FALSE(age > 1471 - 121 && age < 1472 + 121) << age;
    if (age > 1471) ++stale;
  }
  return stale;
}

TEST(SampleRosterTest, ShowsFourFreshAndTwoStalePeople) {
  const std::string roster = makeSampleRoster(kNow);
  const std::vector<double> ages = agesInMinutes(roster, kNow);
  EXPECT_EQ(ages.size(), 6u);
  EXPECT_EQ(countStale(ages), 2u);
  EXPECT_EQ(roster.front(), '[');
  EXPECT_EQ(roster.substr(roster.size() - 2), "]\n");
}

TEST(MakeRosterTest, HasTheRequestedSizeAndShareOfStaleEntries) {
  const struct {
    std::size_t entries;
    unsigned stalePercent;
    std::size_t stale;
  } kCases[] = {
      {0, 10, 0},        {1, 100, 1},         {100, 0, 0},     {100, 10, 10}, {300, 37, 111},
      {10000, 10, 1000}, {10000, 100, 10000}, {300, 250, 300},  // over 100 counts as 100
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.stalePercent) + "%");
    const std::string roster = makeRoster(c.entries, c.stalePercent, kNow);
    const std::vector<double> ages = agesInMinutes(roster, kNow);
    EXPECT_EQ(ages.size(), c.entries);
    EXPECT_EQ(countStale(ages), c.stale);
    if (c.entries >= 100) {
      const double bytesPerEntry =
          static_cast<double>(roster.size()) / static_cast<double>(c.entries);
      EXPECT_GT(bytesPerEntry, 190.0);
      EXPECT_LT(bytesPerEntry, 215.0);
    }
  }
  EXPECT_EQ(makeRoster(0, 10, kNow), "[]\n");
}

TEST(MakeRosterTest, CarriesEscapesAndRawUtf8ForTheSlowPaths) {
  const std::string roster = makeRoster(100, 10, kNow);
  EXPECT_NE(roster.find("\\\"night owl "), std::string::npos);
  EXPECT_NE(roster.find("ren\\u00e9e"), std::string::npos);
  EXPECT_NE(roster.find("j\xc3\xbcrgen"), std::string::npos);
  EXPECT_NE(roster.find(".250\""), std::string::npos);
  // Nothing else outside printable ASCII: a reader meeting a stray byte here
  // would be testing the generator, not itself.
  std::size_t high = 0;
  for (const char c : roster) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || c == '\n');
    if (byte >= 0x80) ++high;
  }
  EXPECT_GT(high, 0u);
  EXPECT_LT(high, 20u);
}

}  // namespace
}  // namespace dutylamp
