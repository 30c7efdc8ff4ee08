// Performance data as the scheduler receives it: the real binary against a
// loopback roster service, with DUTYLAMP_PERFDATA unset, off and on. On, the
// first line of the OK and CRITICAL reports gains " | " and data that the
// Monitoring Plugins grammar reads back with each label's value; the text
// before it, every other line and every UNKNOWN line stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roster_run.hpp"
#include "support/performance_data_grammar.hpp"
#include "support/report_lines.hpp"
#include "under_valgrind.hpp"

namespace dutylamp::testing {
namespace {

constexpr char kPath[] = "/readonly/contact/oncall_all";
// The OK line without its line feed: the data follows it on the same line.
const std::string kOk(kOkLine, sizeof kOkLine - 2);
// Year 0001 ages past the 64-bit nanosecond range: the same minutes in every zone.
constexpr char kAncient[] = "0001-01-01 00:00:00";
constexpr char kClampedMinutes[] = "153722867";
constexpr char kMiddle[] = " has not updated the xmpp link within last ";

// Two stale people around one whose time lies in the future everywhere;
// both addresses hold the '|' that schedulers would take for the start of
// performance data, written \x7c so that the first line's only '|' is the
// one before the data.
const std::string kRoster = "[" + entry("ops|team@example.org", kAncient) + "," +
                            entry("f@example.org", "9999-01-01 00:00:00") + "," +
                            entry("b|c@example.org", kAncient) + "]";
const std::string kFirstLine =
    std::string("ops\\x7cteam@example.org") + kMiddle + kClampedMinutes + " minutes";
const std::string kSecondLine =
    std::string("b\\x7cc@example.org") + kMiddle + kClampedMinutes + " minutes\n";

using PerformanceDataRun = RosterRun;

TEST_F(PerformanceDataRun, LeavesEveryLineAsItWasUnlessAskedFor) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over the setting alone";
  for (const std::vector<std::string>& setting :
       {std::vector<std::string>{}, {"DUTYLAMP_PERFDATA="}, {"DUTYLAMP_PERFDATA=0"}}) {
    SCOPED_TRACE(setting.empty() ? "unset" : setting[0]);
    server_.push({LoopbackServer::response(200, "OK", {}, kRoster)});
    const CheckOutcome critical = run(setting);
    EXPECT_EQ(critical.out, kFirstLine + "\n" + kSecondLine);
    EXPECT_EQ(critical.exitStatus, 2);
    server_.push({LoopbackServer::response(200, "OK", {}, "[]")});
    const CheckOutcome ok = run(setting);
    EXPECT_EQ(ok.out, kOkLine);
    EXPECT_EQ(ok.exitStatus, 0);
  }
}

TEST_F(PerformanceDataRun, AddsTheNumbersOfTheRunToTheFirstLine) {
  const struct {
    const char* name;
    std::string reply;
    std::string firstLine;  // the text before " | "
    std::string rest;       // the lines after the first
    int status;
    std::vector<std::string> values;  // entries, stale, oldest, size
  } kCases[] = {
      {"CRITICAL",
       LoopbackServer::response(200, "OK", {}, kRoster),
       kFirstLine,
       kSecondLine,
       2,
       {"3", "2", kClampedMinutes, std::to_string(kRoster.size())}},
      {"CRITICAL, gzip: the size as decoded",
       LoopbackServer::response(200, "OK", {{"Content-Encoding", "gzip"}}, gzipBytes(kRoster)),
       kFirstLine,
       kSecondLine,
       2,
       {"3", "2", kClampedMinutes, std::to_string(kRoster.size())}},
      {"OK, an empty roster",
       LoopbackServer::response(200, "OK", {}, " [ ] "),
       kOk,
       "",
       0,
       {"0", "0", "0", "5"}},
      {"OK, only the future",
       LoopbackServer::response(200, "OK", {},
                                "[" + entry("f@example.org", "9999-01-01 00:00:00") + "]"),
       kOk,
       "",
       0,
       {"1", "0", "-...", "..."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push({c.reply});
    const CheckOutcome outcome = run({"DUTYLAMP_PERFDATA=1"});
    EXPECT_EQ(outcome.exitStatus, c.status);
    const std::size_t end = outcome.out.find('\n');
    ASSERT_NE(end, std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.substr(end + 1), c.rest);
    const std::string first = outcome.out.substr(0, end);
    ASSERT_EQ(first.rfind(c.firstLine + " | ", 0), 0u) << first;
    EXPECT_EQ(first.find('|'), c.firstLine.size() + 1) << "a second '|': " << first;

    std::string why;
    const auto items = parsePerformanceData(first.substr(c.firstLine.size() + 3), why);
    ASSERT_TRUE(items) << why << ": " << first;
    ASSERT_EQ(items->size(), 5u);
    const char* const kLabels[] = {"entries", "stale", "oldest", "time", "size"};
    for (std::size_t i = 0; i < items->size(); ++i) EXPECT_EQ((*items)[i].label, kLabels[i]);
    const std::string values[] = {(*items)[0].value, (*items)[1].value, (*items)[2].value,
                                  (*items)[4].value};
    for (std::size_t i = 0; i < std::size(values); ++i) {
      SCOPED_TRACE(kLabels[i == 3 ? 4 : i]);
      // "-..." stands for a negative number, "..." for any.
      if (c.values[i] == "...") continue;
      if (c.values[i] == "-...") {
        EXPECT_EQ(values[i].front(), '-');
        continue;
      }
      EXPECT_EQ(values[i], c.values[i]);
    }
    EXPECT_EQ((*items)[3].unit, "s");
    EXPECT_EQ((*items)[4].unit, "B");
    // Plain thresholds, which every consumer keeps: a '~' is stripped by
    // some, and a range dropped by others.
    EXPECT_EQ((*items)[1].crit, "0");
    EXPECT_EQ((*items)[2].crit, "1471");
  }
}

TEST_F(PerformanceDataRun, AddsNothingToAnUnknownLine) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over failures other scenarios take";
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(server_.port()) + kPath;
  const struct {
    const char* name;
    std::string reply;
    std::string out;  // the whole line, or its start when it ends in "..."
  } kCases[] = {
      {"a status other than 200", LoopbackServer::response(404, "Not Found", {}, ""),
       "UNKNWON: dutylamp is unable to fetch json from '" + endpoint + "': 404 Not Found\n"},
      {"not a roster", LoopbackServer::response(200, "OK", {}, "[1]"), "UNKNOWN: ..."},
      {"an unreadable time",
       LoopbackServer::response(200, "OK", {}, "[" + entry("a@example.org", "soon") + "]"),
       "UNKNOWN: ..."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push({c.reply});
    const CheckOutcome outcome = run({"DUTYLAMP_PERFDATA=1"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.out.find(" | "), std::string::npos) << outcome.out;
    if (c.out.ends_with("...")) {
      EXPECT_EQ(outcome.out.rfind(c.out.substr(0, c.out.size() - 3), 0), 0u) << outcome.out;
      EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << outcome.out;
    } else {
      EXPECT_EQ(outcome.out, c.out);
    }
  }

  const std::size_t sent = server_.requests().size();
  const CheckOutcome refused = run({"DUTYLAMP_PERFDATA=yes"});
  EXPECT_EQ(refused.out, "UNKNOWN: DUTYLAMP_PERFDATA must be 0 or 1 (unset or empty: 0)\n");
  EXPECT_EQ(refused.exitStatus, 3);
  EXPECT_EQ(server_.requests().size(), sent) << "a refused setting sent a request";
}

}  // namespace
}  // namespace dutylamp::testing
