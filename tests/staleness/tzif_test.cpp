// The zone file reader and the lookup of the type in effect, on files built
// in memory.
#include "dutylamp/staleness/tzif.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tzif_builder.hpp"

namespace dutylamp {
namespace {

using fixture::TzifBuilder;

constexpr std::int64_t k1850 = -3786825600;         // 1850-01-01 00:00 UTC
constexpr std::int64_t kRailwayTime = -2422051200;  // 1893-04-01, before 32-bit time
constexpr std::int64_t kSummer1996 = 828234000;     // 1996-03-31 01:00 UTC
constexpr std::int64_t kWinter1996 = 846378000;     // 1996-10-27 01:00 UTC, the last transition
constexpr std::int64_t kSummer2050 = 2531955600;    // 2050-03-27 01:00 UTC, by the footer
constexpr std::int64_t kWinter2050 = 2550704400;    // 2050-10-30 01:00 UTC, by the footer

// A Central European zone in miniature: local mean time, then CET, one
// summer in 1996, and the EU rule after it.
TzifBuilder centralEurope(char version) {
  TzifBuilder b(version);
  b.type(3208, false, "LMT").type(7200, true, "CEST").type(3600, false, "CET");
  b.transition(kRailwayTime, 2).transition(kSummer1996, 1).transition(kWinter1996, 2);
  return b.footer("CET-1CEST,M3.5.0,M10.5.0/3");
}

// A fixed zone with `count` types, each named CEST at its own offset: the
// shape of a file built to make every CEST lookup try every type.
std::string manyCestTypes(int count) {
  TzifBuilder b('2');
  for (int i = 0; i < count; ++i) b.type(7200 + i, true, "CEST");
  b.transition(0, static_cast<std::uint8_t>(count - 1)).transition(100, 0);
  return b.footer("UTC0").build();
}

struct Expected {
  std::int64_t at;
  const char* abbreviation;
  std::int32_t utcOffset;
};

void expectLookups(const Zone& zone, std::initializer_list<Expected> cases) {
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.at);
    const LocalTimeType& type = zone.localTypeAt(c.at);
    EXPECT_EQ(type.abbreviation, c.abbreviation);
    EXPECT_EQ(type.utcOffset, c.utcOffset);
  }
}

TEST(Tzif, VersionTwoUsesSixtyFourBitTimesAndTheFooter) {
  // A leap-second record must be skipped without disturbing the rest.
  const auto zone = parseTzif(centralEurope('2').leapSecond(78796800, 1).build());
  ASSERT_TRUE(zone.has_value()) << zone.error();
  expectLookups(*zone, {
                           {k1850, "LMT", 3208},
                           {kRailwayTime - 1, "LMT", 3208},
                           {kRailwayTime, "CET", 3600},
                           {kSummer1996 - 1, "CET", 3600},
                           {kSummer1996, "CEST", 7200},
                           {kWinter1996 - 1, "CEST", 7200},
                           {kWinter1996, "CET", 3600},
                           {kSummer2050 - 1, "CET", 3600},
                           {kSummer2050, "CEST", 7200},
                           {kWinter2050 - 1, "CEST", 7200},
                           {kWinter2050, "CET", 3600},
                       });
}

TEST(Tzif, VersionOneUsesThirtyTwoBitTimesAndKeepsTheLastType) {
  // The 1893 transition does not fit 32 bits, so local mean time lasts to 1996.
  const auto zone = parseTzif(centralEurope('\0').build());
  ASSERT_TRUE(zone.has_value()) << zone.error();
  expectLookups(*zone, {
                           {kRailwayTime, "LMT", 3208},
                           {kSummer1996, "CEST", 7200},
                           {kWinter1996, "CET", 3600},
                           {kSummer2050, "CET", 3600},
                       });
  ASSERT_EQ(zone->types().size(), 3u);
  EXPECT_EQ(zone->types()[1].abbreviation, "CEST");
}

TEST(Tzif, VersionThreeFooterWithExtendedHours) {
  // Daylight time starts on the Thursday before the last Sunday of March at
  // "26:00", that is Friday 02:00 local standard time (2050-03-25 00:00 UTC).
  const auto zone = parseTzif(TzifBuilder('3')
                                  .type(7200, false, "IST")
                                  .type(10800, true, "IDT")
                                  .transition(0, 0)
                                  .footer("IST-2IDT,M3.4.4/26,M10.5.0")
                                  .build());
  ASSERT_TRUE(zone.has_value()) << zone.error();
  expectLookups(*zone, {
                           {2531779200 - 1, "IST", 7200},
                           {2531779200, "IDT", 10800},
                       });
}

TEST(Tzif, NoTransitions) {
  const struct {
    const char* name;
    std::string bytes;
    const char* abbreviation;
  } kCases[] = {
      {"version 1: the first type", TzifBuilder('\0').type(-18000, false, "EST").build(), "EST"},
      {"version 2: the footer rules everywhere",
       TzifBuilder('2').type(0, false, "UTC").footer("<+0530>-5:30").build(), "+0530"},
      {"version 2, empty footer: the first type", TzifBuilder('2').type(0, false, "UTC").build(),
       "UTC"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto zone = parseTzif(c.bytes);
    ASSERT_TRUE(zone.has_value()) << zone.error();
    for (const std::int64_t at : {k1850, std::int64_t{0}, kSummer2050}) {
      EXPECT_EQ(zone->localTypeAt(at).abbreviation, c.abbreviation);
    }
  }
}

TEST(Tzif, TakesUpTo256TypesAsOneByteIndicesReachThem) {
  const auto zone = parseTzif(manyCestTypes(256));
  ASSERT_TRUE(zone.has_value()) << zone.error();
  EXPECT_EQ(zone->types().size(), 256u);
  EXPECT_EQ(zone->localTypeAt(50).utcOffset, 7200 + 255);
}

TEST(Tzif, RefusesMalformedFiles) {
  const std::string good = centralEurope('2').build();
  const std::size_t secondHeader = centralEurope('\0').build().size();

  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string badVersion = good;
  badVersion[4] = '1';
  std::string hugeCount = good;
  TzifBuilder::patchCount(hugeCount, secondHeader, TzifBuilder::kTime, 0xffffffff);
  std::string hugeFirstCount = good;
  TzifBuilder::patchCount(hugeFirstCount, 0, TzifBuilder::kChar, 0xffffffff);
  std::string badIndicators = good;
  TzifBuilder::patchCount(badIndicators, secondHeader, TzifBuilder::kIsStd, 1);
  std::string cutV1 = centralEurope('\0').build();
  cutV1.pop_back();

  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } kCases[] = {
      {"empty", "", "shorter than its header"},
      {"short", good.substr(0, 43), "shorter than its header"},
      {"bad magic", badMagic, "bad magic"},
      {"unknown version", badVersion, "unknown version"},
      {"count beyond the data, 64-bit block", hugeCount, "counts larger than the data"},
      {"count beyond the data, 32-bit block", hugeFirstCount, "counts larger than the data"},
      {"data cut short", cutV1, "counts larger than the data"},
      {"cut inside the second block", good.substr(0, secondHeader + 60),
       "counts larger than the data"},
      {"indicator count", badIndicators, "standard indicator count"},
      {"no types", TzifBuilder('2').chars(std::string("X\0", 2)).build(), "no local time types"},
      {"more types than a one-byte index can name", manyCestTypes(257),
       "more than 256 local time types"},
      {"no abbreviation bytes", TzifBuilder('2').rawType(0, false, 0).chars("").build(),
       "no abbreviation bytes"},
      {"transition type index out of range",
       TzifBuilder('2').type(0, false, "UTC").transition(0, 1).build(),
       "transition type index out of range"},
      {"abbreviation index out of range",
       TzifBuilder('2').type(0, false, "UTC").rawType(0, false, 4).build(),
       "abbreviation index out of range"},
      {"abbreviation not terminated", TzifBuilder('2').rawType(0, false, 0).chars("UTC").build(),
       "abbreviation not terminated"},
      {"transitions not ascending",
       TzifBuilder('2').type(0, false, "UTC").transition(5, 0).transition(5, 0).build(),
       "transition times not ascending"},
      {"missing footer", TzifBuilder('2').type(0, false, "UTC").noFooter().build(),
       "missing footer"},
      {"footer not terminated",
       TzifBuilder('2').type(0, false, "UTC").noFooter().build() + "\nUTC0",
       "footer not terminated"},
      {"bytes after the footer", good + "x", "bytes after the footer"},
      {"bytes after version 1 data", centralEurope('\0').build() + "x", "bytes after the data"},
      {"unreadable footer", TzifBuilder('2').type(0, false, "UTC").footer("CET-1CEST").build(),
       "zone rule \"CET-1CEST\": expected the daylight saving time offset or ','"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto zone = parseTzif(c.bytes);
    ASSERT_FALSE(zone.has_value());
    // No operator reads these (an unreadable zone means UTC): the fault
    // named is what counts, not the wording around it.
    EXPECT_NE(zone.error().find(c.error), std::string::npos) << zone.error();
  }
}

TEST(Tzif, RefusesEveryTruncation) {
  // Each version's layout, the newest with a leap second: no prefix of a
  // well-formed file is one, wherever the cut falls.
  const std::string files[] = {centralEurope('\0').build(), centralEurope('2').build(),
                               centralEurope('4').leapSecond(78796800, 1).build()};
  for (const std::string& file : files) {
    ASSERT_TRUE(parseTzif(file).has_value());
    for (std::size_t size = 0; size < file.size(); ++size) {
      SCOPED_TRACE(testing::Message() << "version " << +file[4] << ", cut at " << size);
      EXPECT_FALSE(parseTzif(std::string_view(file).substr(0, size)).has_value());
    }
  }
}

TEST(Tzif, RefusesEveryCountClaimingGigabytes) {
  // A count near 2^32 in any field of either header asks for gigabytes; it
  // must be refused from the bytes present, before anything is allocated.
  const std::string good = centralEurope('2').build();
  const std::size_t secondHeader = centralEurope('\0').build().size();
  for (const std::size_t header : {std::size_t{0}, secondHeader}) {
    for (int count = TzifBuilder::kIsUt; count <= TzifBuilder::kChar; ++count) {
      for (const std::uint32_t value : {0xffffffffU, 0x10000000U}) {
        SCOPED_TRACE(testing::Message()
                     << "header at " << header << ", count " << count << " = " << value);
        std::string bytes = good;
        TzifBuilder::patchCount(bytes, header, static_cast<TzifBuilder::Count>(count), value);
        const auto zone = parseTzif(bytes);
        ASSERT_FALSE(zone.has_value());
      }
    }
  }
}

}  // namespace
}  // namespace dutylamp
