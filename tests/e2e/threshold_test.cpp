// DUTYLAMP_STALE_AFTER_MINUTES as the scheduler sets it: the real binary
// against a loopback roster service, on a host whose zone is UTC (TZ
// empty), so that CEST reads as UTC and an entry written N minutes before
// now is N minutes old. A threshold set moves the verdict and the
// performance data's critical threshold, never the report's texts; any
// other form ends the run before a request.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "dutylamp/base/performance_data.hpp"
#include "roster_run.hpp"
#include "support/performance_data_grammar.hpp"
#include "support/report_lines.hpp"
#include "under_valgrind.hpp"

namespace dutylamp::testing {
namespace {

constexpr char kMiddle[] = " has not updated the xmpp link within last ";

// "YYYY-MM-DD HH:MM:SS" in UTC, `minutes` whole minutes before now. The
// check reads its clock later, so the entry is at least that old, and a
// minute older only after a further minute, which no run takes.
std::string minutesAgo(int minutes) {
  const ::time_t at = ::time(nullptr) - minutes * 60;
  ::tm parts{};
  ::gmtime_r(&at, &parts);
  char text[32];
  ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// The critical threshold that the performance data of a run with
// `staleAfter` gives `oldest`, as a scheduler reads it.
std::string oldestCriticalFor(std::int64_t staleAfter) {
  std::string why;
  const auto items = parsePerformanceData(formatPerformanceData({}, staleAfter), why);
  return items && items->size() > 2 ? (*items)[2].crit : why;
}

// On a UTC host (TZ empty), where CEST reads as UTC.
class ThresholdRun : public RosterRun {
 protected:
  CheckOutcome run(std::vector<std::string> extra) const {
    extra.emplace_back("TZ=");
    return RosterRun::run(extra);
  }
};

TEST_F(ThresholdRun, JudgesAgainstTheMinutesSet) {
  const std::string sixtyOne = std::string("sixty-one@example.org") + kMiddle + "61 minutes\n";
  const std::string sixty = std::string("sixty@example.org") + kMiddle + "60 minutes\n";
  const struct {
    const char* name;
    std::vector<std::string> setting;
    std::string out;
    int status;
  } kCases[] = {
      {"60: 60 minutes is fresh, 61 stale", {"DUTYLAMP_STALE_AFTER_MINUTES=60"}, sixtyOne, 2},
      {"59: both stale", {"DUTYLAMP_STALE_AFTER_MINUTES=59"}, sixty + sixtyOne, 2},
      {"61: both fresh, and the OK line keeps its 30 minutes",
       {"DUTYLAMP_STALE_AFTER_MINUTES=61"},
       kOkLine,
       0},
      {"unset: 1471", {}, kOkLine, 0},
      {"empty: 1471", {"DUTYLAMP_STALE_AFTER_MINUTES="}, kOkLine, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push(
        {LoopbackServer::response(200, "OK", {},
                                  "[" + entry("sixty@example.org", minutesAgo(60)) + "," +
                                      entry("sixty-one@example.org", minutesAgo(61)) + "]")});
    const CheckOutcome outcome = run(c.setting);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exitStatus, c.status);
    // Under valgrind one run shows the road; the others vary the number.
    if (kUnderValgrind) break;
  }
}

TEST_F(ThresholdRun, MovesTheCriticalThresholdOfTheOldestAge) {
  if (kUnderValgrind) GTEST_SKIP() << "the performance data's road runs in its own scenarios";
  for (const std::int64_t staleAfter : {60, 1471}) {
    SCOPED_TRACE(staleAfter);
    server_.push({LoopbackServer::response(200, "OK", {},
                                           "[" + entry("a@example.org", minutesAgo(61)) + "]")});
    const CheckOutcome outcome =
        run({"DUTYLAMP_PERFDATA=1", "DUTYLAMP_STALE_AFTER_MINUTES=" + std::to_string(staleAfter)});
    const std::size_t data = outcome.out.find(" | ");
    ASSERT_NE(data, std::string::npos) << outcome.out;
    std::string why;
    const auto items =
        parsePerformanceData(outcome.out.substr(data + 3, outcome.out.find('\n') - data - 3), why);
    ASSERT_TRUE(items) << why << ": " << outcome.out;
    ASSERT_GT(items->size(), 2u);
    EXPECT_EQ((*items)[2].label, "oldest");
    EXPECT_EQ((*items)[2].value, "61");
    EXPECT_EQ((*items)[2].crit, oldestCriticalFor(staleAfter));
  }
  EXPECT_NE(oldestCriticalFor(60), oldestCriticalFor(1471));
}

TEST_F(ThresholdRun, RefusesEveryOtherFormBeforeAnyRequest) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over the setting alone";
  const std::string kLine =
      "UNKNOWN: DUTYLAMP_STALE_AFTER_MINUTES must be a whole number of minutes from 1 to 10000000 "
      "(unset or empty: 1471)\n";
  server_.push({LoopbackServer::response(200, "OK", {}, "[]")});
  for (const char* value : {"-60", "+60", " 60", "60 ", "0", "10000001", "60.5",
                            "99999999999999999999999", "\xd9\xa6\xd9\xa0", "sixty"}) {
    SCOPED_TRACE(value);
    const CheckOutcome outcome = run({std::string("DUTYLAMP_STALE_AFTER_MINUTES=") + value});
    EXPECT_EQ(outcome.out, kLine);
    EXPECT_EQ(outcome.exitStatus, 3);
  }
  EXPECT_TRUE(server_.requests().empty()) << "a refused setting sent a request";
}

}  // namespace
}  // namespace dutylamp::testing
