// The footer rule strings: their grammar, and which type holds when.
#include "dutylamp/staleness/posix_tz.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dutylamp {
namespace {

constexpr std::int64_t kJan15 = 1894665600;  // 2030-01-15 00:00 UTC
constexpr std::int64_t kJul15 = 1910304000;  // 2030-07-15 00:00 UTC

TEST(PosixTz, TypeInEffect) {
  const struct {
    const char* rule;
    std::int64_t at;
    const char* abbreviation;
    std::int32_t utcOffset;
  } kCases[] = {
      // Fixed zones, quoted names and minutes.
      {"UTC0", kJul15, "UTC", 0},
      {"<+0530>-5:30", kJan15, "+0530", 19800},
      {"<-03>3", kJul15, "-03", -10800},
      // Mm.w.d: second Sunday of March 02:00 EST to first Sunday of November 02:00 EDT.
      {"EST5EDT,M3.2.0,M11.1.0", 1899356400 - 1, "EST", -18000},
      {"EST5EDT,M3.2.0,M11.1.0", 1899356400, "EDT", -14400},
      {"EST5EDT,M3.2.0,M11.1.0", 1919916000 - 1, "EDT", -14400},
      {"EST5EDT,M3.2.0,M11.1.0", 1919916000, "EST", -18000},
      // Negative change time: Saturday 23:00 local before the last Sunday of March.
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1901149200 - 1, "-02", -7200},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1901149200, "-01", -3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1919293200 - 1, "-01", -3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1919293200, "-02", -7200},
      // Southern hemisphere: summer time spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kJan15, "AEDT", 39600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1901721600 - 1, "AEDT", 39600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1901721600, "AEST", 36000},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1917446400, "AEDT", 39600},
      // Daylight time below standard time, winter as the "daylight" part.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", kJan15, "GMT", 0},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", kJul15, "IST", 3600},
      // Daylight time all year: the end at 25:00 on day 365 meets the next start.
      {"EST5EDT,0/0,J365/25", 1924992000 - 1, "EDT", -14400},
      {"EST5EDT,0/0,J365/25", 1924992000, "EDT", -14400},
      {"EST5EDT,0/0,J365/25", kJul15, "EDT", -14400},
      // n counts 29 February (day 59 of 2032); Jn never does (J60 is 1 March).
      {"AAA0BBB,59/0,300/0", 1961625600 - 1, "AAA", 0},
      {"AAA0BBB,59/0,300/0", 1961625600, "BBB", 3600},
      {"AAA0BBB,J60/0,J300/0", 1961712000 - 1, "AAA", 0},
      {"AAA0BBB,J60/0,J300/0", 1961712000, "BBB", 3600},
      {"AAA0BBB,J60/0,J300/0", 1930089600, "BBB", 3600},  // 2031-03-01
      // An explicit daylight offset, with seconds.
      {"AAA0BBB-0:30:15,J60/0,J300/0", kJul15, "BBB", 1815},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.rule) + " at " + std::to_string(c.at));
    const auto tz = parsePosixTz(c.rule);
    ASSERT_TRUE(tz.has_value()) << tz.error();
    const LocalTimeType& type = tz->typeAt(c.at);
    EXPECT_EQ(type.abbreviation, c.abbreviation);
    EXPECT_EQ(type.utcOffset, c.utcOffset);
  }
}

TEST(PosixTz, RefusesMalformedRules) {
  const struct {
    const char* rule;
    const char* error;
  } kCases[] = {
      {"", "expected a standard time name"},
      {"CE1", "expected a standard time name"},
      {"<AB>1", "expected a standard time name"},
      {"<ABC1", "expected a standard time name"},
      {"CET", "expected the standard time offset"},
      {"CET-25", "expected the standard time offset"},
      {"CET-1:60", "expected the standard time offset"},
      {"CET-1C", "expected a daylight saving time name"},
      {"CET-1CEST", "expected the daylight saving time offset or ','"},
      {"CET-1CEST-2", "expected ',' and the daylight saving time rules"},
      {"CET-1CEST,M3.5.0", "expected ',' after the start date"},
      {"CET-1CEST,M13.5.0,M10.5.0", "expected the date daylight saving time starts"},
      {"CET-1CEST,M3.6.0,M10.5.0", "expected the date daylight saving time starts"},
      {"CET-1CEST,M3.5.7,M10.5.0", "expected the date daylight saving time starts"},
      {"CET-1CEST,J0,M10.5.0", "expected the date daylight saving time starts"},
      {"CET-1CEST,366,M10.5.0", "expected the date daylight saving time starts"},
      {"CET-1CEST,M3.5.0/168,M10.5.0", "expected the date daylight saving time starts"},
      {"CET-1CEST,M3.5.0,J366", "expected the date daylight saving time ends"},
      {"CET-1CEST,M3.5.0,M10.5.0/3x", "unexpected text after the rules"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rule);
    const auto tz = parsePosixTz(c.rule);
    ASSERT_FALSE(tz.has_value());
    // No operator reads these (an unreadable zone means UTC): the fault
    // named is what counts, not the wording around it.
    EXPECT_NE(tz.error().find(c.error), std::string::npos) << tz.error();
  }
}

}  // namespace
}  // namespace dutylamp
