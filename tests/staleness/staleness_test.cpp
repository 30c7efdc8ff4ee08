// The staleness rule with an injected clock and zones built in memory.
#include "dutylamp/staleness/staleness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "dutylamp/staleness/tzif.hpp"
#include "tzif_builder.hpp"

namespace dutylamp {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kNow = 1717324320;  // 2024-06-02 10:32:00 UTC = 12:32:00 CEST

// A verdict with addresses of its own, to outlive the map it came from.
using Entries = std::vector<std::pair<std::string, std::int64_t>>;

Entries entriesOf(const StaleMinutes& stale) {
  Entries entries;
  for (const StaleMinutes::Entry& entry : stale) entries.emplace_back(entry);
  return entries;
}

// A Central European zone: CET, the 2024 summer, the EU rule after it.
Zone centralEurope() {
  auto zone = parseTzif(fixture::TzifBuilder('2')
                            .type(3600, false, "CET")
                            .type(7200, true, "CEST")
                            .transition(1711846800, 1)  // 2024-03-31 01:00 UTC
                            .transition(1729990800, 0)  // 2024-10-27 01:00 UTC
                            .footer("CET-1CEST,M3.5.0,M10.5.0/3")
                            .build());
  EXPECT_TRUE(zone.has_value());
  return std::move(*zone);
}

// An entry as the roster hands it on; the rule reads these two members
// only, and any other the record has stays empty.
OncallAdmins admin(std::string_view email, std::string_view lastActive) {
  OncallAdmins entry{};
  entry.Email = email;
  entry.Last_active = lastActive;
  return entry;
}

WallClock fixedClock(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  return [=] { return WallTime{seconds, nanoseconds}; };
}

// The verdict on `admins`, judged one after the other.
Entries judge(std::initializer_list<OncallAdmins> admins, Zone zone,
              const WallClock& clock = fixedClock(kNow),
              std::int64_t staleAfter = staleAfterMinutes) {
  StalenessRule rule(std::move(zone), staleAfter, clock);
  for (const OncallAdmins& a : admins) rule.judge(a);
  auto stale = rule.verdict();
  EXPECT_TRUE(stale.has_value()) << stale.error();
  return stale ? entriesOf(*stale) : Entries{};
}

TEST(WholeMinutes, TruncatesTowardZeroAndSurvivesTheClamp) {
  const struct {
    std::int64_t ageNanoseconds;
    std::int64_t minutes;
  } kCases[] = {
      {0, 0},
      {59'999'999'999, 0},
      {60'000'000'000, 1},
      {1472 * 60'000'000'000 - 1, 1471},
      {1472 * 60'000'000'000, 1472},
      {-1, 0},
      {-60'000'000'000, -1},
      {kInt64Max, 153722867},
      {kInt64Min, -153722867},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ageNanoseconds);
    EXPECT_EQ(wholeMinutes(c.ageNanoseconds), c.minutes);
  }
}

TEST(AgeNanoseconds, BorrowsAcrossSecondsAndClampsInsteadOfWrapping) {
  EXPECT_EQ(ageNanoseconds({10, 0}, 9, 999'999'999), 1);
  EXPECT_EQ(ageNanoseconds({9, 999'999'999}, 10, 0), -1);
  // 9223372036.854775807 s is the largest age that fits.
  EXPECT_EQ(ageNanoseconds({9'223'372'036, 854'775'807}, 0, 0), kInt64Max);
  EXPECT_EQ(ageNanoseconds({9'223'372'036, 854'775'808}, 0, 0), kInt64Max);
  EXPECT_EQ(ageNanoseconds({0, 0}, 9'223'372'036, 854'775'808), kInt64Min);
  EXPECT_EQ(ageNanoseconds({0, 0}, 9'223'372'037, 0), kInt64Min);
  EXPECT_EQ(ageNanoseconds({kInt64Max, 999'999'999}, kInt64Min, 0), kInt64Max);
}

// ageMinutes takes a shortcut for ages under 2^18 minutes: it must agree
// with the exact road on both sides of that bound, at every minute's edge
// and where the clock or the instant leaves its usual range.
TEST(AgeMinutes, AgreesWithTheExactRoadEverywhere) {
  constexpr std::int64_t kBound = (std::int64_t{1} << 18) * 60;  // seconds
  constexpr std::int64_t kInstant = 1717324320;
  std::vector<std::int64_t> ages = {0, 1, 59, 60, 61, 1471 * 60, 1472 * 60, kBound};
  for (std::int64_t minutes = (1 << 18) - 3; minutes <= (1 << 18) + 3; ++minutes) {
    ages.push_back(minutes * 60);
  }
  for (std::int64_t delta = -3; delta <= 3; ++delta) ages.push_back(kBound + delta);
  for (std::int64_t i = 0; i < 2000; ++i) ages.push_back(i * 7919 % (2 * kBound));
  const std::int64_t kNanoseconds[] = {0, 1, 999'999'999};
  for (const std::int64_t age : ages) {
    for (const std::int64_t sign : {1, -1}) {
      for (const std::int64_t clockNanos : kNanoseconds) {
        for (const std::int64_t instantNanos : kNanoseconds) {
          const WallTime now{kInstant + sign * age, clockNanos};
          SCOPED_TRACE(testing::Message()
                       << sign * age << " s " << clockNanos << " - " << instantNanos << " ns");
          ASSERT_EQ(ageMinutes(now, kInstant, instantNanos),
                    wholeMinutes(ageNanoseconds(now, kInstant, instantNanos)));
        }
      }
    }
  }
  const struct {
    WallTime now;
    std::int64_t instantSeconds;
    std::int64_t instantNanoseconds;
  } kOutliers[] = {
      {{kInt64Max, 999'999'999}, kInt64Min, 0},
      {{kInt64Min, 0}, kInt64Max, 999'999'999},
      {{kInt64Max, 0}, 0, 0},
      {{kInstant, -1}, kInstant, 0},
      {{kInstant, 1'000'000'000}, kInstant, 0},
      {{kInstant, kInt64Max}, kInstant, 0},
      {{kInstant, kInt64Min}, kInstant, 999'999'999},
      {{kInstant, 0}, kInstant, -1},
      {{kInstant, 0}, kInstant, kInt64Max},
  };
  for (const auto& c : kOutliers) {
    SCOPED_TRACE(testing::Message() << c.now.seconds << " s " << c.now.nanoseconds << " ns");
    EXPECT_EQ(ageMinutes(c.now, c.instantSeconds, c.instantNanoseconds),
              wholeMinutes(ageNanoseconds(c.now, c.instantSeconds, c.instantNanoseconds)));
  }
}

TEST(CestResolver, OffsetOfCestInEachZone) {
  const Zone europe = centralEurope();
  const Zone utc = Zone::utc();
  const struct {
    const char* name;
    const Zone& zone;
    std::int64_t localSeconds;
    std::int32_t offset;
  } kCases[] = {
      {"summer in Central Europe", europe, 1717324320 + 7200, 7200},
      {"winter in Central Europe: still CEST", europe, 1705320000 + 3600, 7200},
      {"after the last transition, by the rule", europe, 2531955600 + 86400, 7200},
      {"no CEST type: UTC", utc, 1717324320, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CestResolver(c.zone).offsetFor(c.localSeconds), c.offset);
  }
}

// Zones with more than one CEST offset: each CEST type is tried in the
// table's order, and a trial landing in a stretch named CEST takes the
// offset in effect there. No shipped zone has two, so these are built.
TEST(StalenessRule, TakesTheCestOffsetInEffectWhereATrialLands) {
  // L, the reading "2024-06-02 12:00:00" taken as UTC. With the clock at L
  // the age in minutes is the offset used.
  constexpr std::int64_t kL = 1717329600;
  const auto zone = [](std::vector<std::pair<std::int64_t, std::uint8_t>> transitions,
                       const std::string& footer = "") {
    fixture::TzifBuilder builder('2');
    builder.type(3600, false, "CET").type(7200, true, "CEST").type(14400, true, "CEST");
    for (const auto& [at, type] : transitions) builder.transition(at, type);
    auto parsed = parseTzif(builder.footer(footer).build());
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return std::move(*parsed);
  };
  // CET +1, CEST +3, CEST +2: CEST +2 from 2020-01-01 00:00 UTC, CET from
  // 2020-07-01 00:00 UTC.
  auto edgeTransition = parseTzif(fixture::TzifBuilder('2')
                                      .type(3600, false, "CET")
                                      .type(10800, true, "CEST")
                                      .type(7200, true, "CEST")
                                      .transition(1577836800, 2)
                                      .transition(1593561600, 0)
                                      .footer("CET-1")
                                      .build());
  ASSERT_TRUE(edgeTransition.has_value()) << edgeTransition.error();
  // One CEST type, +2, in the table, and the rule's CEST of +4 after its
  // last transition: a lone CEST offset in the table is not yet the answer.
  auto ruleSummer = parseTzif(fixture::TzifBuilder('2')
                                  .type(3600, false, "CET")
                                  .type(7200, true, "CEST")
                                  .transition(0, 1)
                                  .transition(1000, 0)
                                  .footer("CET-3CEST-4,M3.5.0,M10.5.0/3")
                                  .build());
  ASSERT_TRUE(ruleSummer.has_value()) << ruleSummer.error();
  const struct {
    const char* name;
    Zone zone;
    const char* lastActive;
    std::int64_t clock;
    std::int64_t minutes;
  } kCases[] = {
      {"(a) CEST +4 from 0: +2 tried, lands in CEST +4", zone({{0, 2}}), "2024-06-02 12:00:00", kL,
       4 * 60},
      {"(b) CEST +2 from 0, CEST +4 from L - 3 h: L - 2 h lies in CEST +4",
       zone({{0, 1}, {kL - 3 * 3600, 2}}), "2024-06-02 12:00:00", kL, 4 * 60},
      {"(c) +3 tried first lands in the CEST +2 stretch: +2", std::move(*edgeTransition),
       "2020-07-01 02:30:00", 2001196800 /* 2033-06-01 00:00:00 UTC */, 6793890},
      {"(d) CET from 0: no trial lands in CEST, the first CEST type's +2", zone({{0, 0}}),
       "2024-06-02 12:00:00", kL, 2 * 60},
      {"(e) one CEST type, the rule's CEST +4 in effect", std::move(*ruleSummer),
       "2024-06-02 12:00:00", kL, 4 * 60},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StalenessRule rule(c.zone, staleAfterMinutes, fixedClock(c.clock));
    rule.judge(admin("m", c.lastActive));
    EXPECT_EQ(rule.oldestMinutes(), c.minutes);
  }
}

TEST(StalenessRule, ThresholdFutureAndClampedAges) {
  EXPECT_EQ(judge(
                {
                    admin("edge@example.org", "2024-06-01 12:00:01"),    // 1471 min 59 s
                    admin("half@example.org", "2024-06-01 12:00:00.5"),  // 1471 min 59.5 s
                    admin("stale@example.org", "2024-06-01 12:00:00"),   // exactly 1472 min
                    admin("future@example.org", "2024-06-03 00:00:00"),
                    admin("ancient@example.org", "0001-01-01 00:00:00"),
                    admin("farfuture@example.org", "9999-12-31 23:59:59"),
                    admin("", "2024-01-01 00:00:00  "),  // empty address, trailing spaces
                    admin("fraction@example.org", "2024-05-01 12:00:00.250"),
                },
                centralEurope()),
            (Entries{{"stale@example.org", 1472},
                     {"ancient@example.org", 153722867},
                     {"", 221072},
                     {"fraction@example.org", 46111}}));
}

// A threshold the operator set: stale from one minute past it on.
TEST(StalenessRule, JudgesAgainstTheThresholdItIsGiven) {
  // kNow is 12:32:00 CEST.
  const auto judgedAt = [](std::int64_t staleAfter) {
    return judge({admin("sixty@example.org", "2024-06-02 11:32:00"),
                  admin("almost@example.org", "2024-06-02 11:31:00.5"),
                  admin("sixty-one@example.org", "2024-06-02 11:31:00")},
                 centralEurope(), fixedClock(kNow), staleAfter);
  };
  EXPECT_EQ(judgedAt(60), (Entries{{"sixty-one@example.org", 61}}));
  EXPECT_EQ(judgedAt(59), (Entries{{"sixty@example.org", 60},
                                   {"almost@example.org", 60},
                                   {"sixty-one@example.org", 61}}));
  EXPECT_EQ(judgedAt(61), Entries{});
}

// What the performance data says of the whole roster: every entry counts,
// fresh, stale or in the future.
TEST(StalenessRule, CountsEveryEntryAndKeepsTheOldestAge) {
  // kNow is 12:32:00 CEST: an entry an hour back is 60 minutes old.
  const OncallAdmins fresh[] = {admin("a@example.org", "2024-06-02 11:32:00"),
                                admin("f@example.org", "2025-06-02 12:32:00")};
  const OncallAdmins stale[] = {admin("b@example.org", "2024-06-01 10:00:00"),
                                admin("c@example.org", "2024-05-30 12:32:00")};
  const OncallAdmins future = admin("f@example.org", "2024-06-02 13:32:00");
  const struct {
    const char* name;
    std::vector<OncallAdmins> admins;
    std::size_t entries;
    std::int64_t oldest;
  } kCases[] = {
      {"no entry", {}, 0, 0},
      {"fresh then stale", {fresh[0], fresh[1], stale[0], stale[1]}, 4, 3 * 1440},
      {"only the future", {future}, 1, -60},
      {"fresh after stale", {stale[0], stale[1], fresh[0], fresh[1]}, 4, 3 * 1440},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StalenessRule rule(centralEurope(), staleAfterMinutes, fixedClock(kNow));
    for (const OncallAdmins& a : c.admins) rule.judge(a);
    EXPECT_EQ(rule.entriesJudged(), c.entries);
    EXPECT_EQ(rule.oldestMinutes(), c.oldest);
  }
}

TEST(StalenessRule, LaterStaleValueReplacesAndFreshEntriesChangeNothing) {
  EXPECT_EQ(judge(
                {
                    admin("a@example.org", "2024-05-01 00:00:00"),
                    admin("b@example.org", "2024-05-02 00:00:00"),
                    admin("a@example.org", "2024-05-03 00:00:00"),  // stale again: replaces
                    admin("b@example.org", "2024-06-02 12:00:00"),  // fresh: keeps the stale value
                },
                centralEurope()),
            (Entries{{"a@example.org", 43952}, {"b@example.org", 45392}}));
}

// An entry's texts are gone once it is judged: the verdict holds addresses
// of its own.
TEST(StalenessRule, KeepsTheAddressesOfEntriesThatAreGone) {
  StalenessRule rule(centralEurope(), staleAfterMinutes, fixedClock(kNow));
  for (int i = 0; i < 3; ++i) {
    std::string email = "admin" + std::to_string(i) + "@example.org";
    std::string lastActive = "2024-05-01 00:00:00";
    rule.judge(admin(email, lastActive));
    email.assign(email.size(), 'X');
    lastActive.assign(lastActive.size(), 'X');
  }
  const auto stale = rule.verdict();
  ASSERT_TRUE(stale.has_value()) << stale.error();
  EXPECT_EQ(entriesOf(*stale), (Entries{{"admin0@example.org", 46832},
                                        {"admin1@example.org", 46832},
                                        {"admin2@example.org", 46832}}));
}

TEST(StalenessRule, UtcHostGivesAges120MinutesSmaller) {
  const auto roster = {admin("summer@example.org", "2024-05-01 00:00:00"),
                       admin("winter@example.org", "2024-01-01 00:00:00")};
  const Entries europe = judge(roster, centralEurope());
  const Entries utc = judge(roster, Zone::utc());
  ASSERT_EQ(europe.size(), 2u);
  ASSERT_EQ(utc.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(europe[i].first);
    EXPECT_EQ(europe[i].second - utc[i].second, 120);
  }
}

TEST(StalenessRule, ReadsTheClockForEveryEntry) {
  std::int64_t calls = 0;
  const WallClock ticking = [&] { return WallTime{kNow + 60 * calls++, 0}; };
  EXPECT_EQ(judge({admin("a@example.org", "2024-06-01 12:00:00"),
                   admin("a@example.org", "2024-06-01 12:00:00")},
                  centralEurope(), ticking),
            (Entries{{"a@example.org", 1473}}));
  EXPECT_EQ(calls, 2);
}

TEST(StalenessRule, StopsAtTheFirstUnreadableTimestamp) {
  std::int64_t calls = 0;
  const WallClock counting = [&] {
    ++calls;
    return WallTime{kNow, 0};
  };
  StalenessRule rule(centralEurope(), staleAfterMinutes, counting);
  for (const OncallAdmins& a :
       {admin("a@example.org", "2024-01-01 00:00:00"),
        admin("b@example.org", "2024-06-01 24:00:00"), admin("c@example.org", ""),
        admin("d@example.org", "also unreadable"), admin("e@example.org", "2024-01-01 00:00:00")}) {
    rule.judge(a);
  }
  EXPECT_EQ(rule.entriesJudged(), 1u);
  const auto stale = rule.verdict();
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), "cannot read \"2024-06-01 24:00:00 CEST\" as a time: hour out of range");
  EXPECT_EQ(calls, 1);
}

// Runs `stage` in a child process with standard output on a file; returns
// what it printed. The child must end with status 3.
template <class Stage>
std::string unknownLineOf(Stage stage) {
  char path[] = "/tmp/dutylamp-stdout-XXXXXX";
  const int out = ::mkstemp(path);
  if (out < 0) {
    ADD_FAILURE() << "mkstemp";
    return {};
  }
  EXPECT_EXIT(
      {
        ::dup2(out, STDOUT_FILENO);
        stage();
      },
      ::testing::ExitedWithCode(3), "");
  std::string printed(256, '\0');
  const ssize_t n = ::pread(out, printed.data(), printed.size(), 0);
  ::close(out);
  ::unlink(path);
  printed.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return printed;
}

TEST(FindStaleAdminsDeathTest, UnreadableTimestampAfterStaleEntriesEndsWithUnknown) {
  const char* const kLine =
      "UNKNOWN: cannot read \"2019-02-29 12:00:00 CEST\" as a time: day out of range\n";
  EXPECT_EQ(unknownLineOf([] {
              StalenessRule rule = StalenessRule::forHost(Environment(), staleAfterMinutes);
              for (const OncallAdmins& a : {admin("old@example.org", "2000-01-01 00:00:00"),
                                            admin("older@example.org", "1999-01-01 00:00:00"),
                                            admin("bad@example.org", "2019-02-29 12:00:00"),
                                            admin("never@example.org", "not looked at")}) {
                rule.judge(a);
              }
              static_cast<void>(findStaleAdmins(rule));
            }),
            kLine);
}

TEST(FindStaleAdmins, JudgesWithTheRealClockAndHostZone) {
  StalenessRule rule = StalenessRule::forHost(Environment(), staleAfterMinutes);
  rule.judge(admin("old@example.org", "2000-01-01 00:00:00"));
  rule.judge(admin("later@example.org", "9999-01-01 00:00:00"));
  const StaleMinutes stale = findStaleAdmins(rule);
  const Entries entries = entriesOf(stale);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "old@example.org");
  // More than 24 years have passed since 2000 on any host that runs this.
  EXPECT_GT(entries[0].second, 24 * 365 * 1440);
}

}  // namespace
}  // namespace dutylamp
