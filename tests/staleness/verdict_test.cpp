// The CRITICAL report: one line per stale entry, in the verdict's order,
// whatever bytes an address holds.
#include "dutylamp/staleness/verdict.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace dutylamp {
namespace {

using namespace std::string_literals;

constexpr char kMiddle[] = " has not updated the xmpp link within last ";

// The whole CRITICAL report of `stale`, after checking that each batch is
// whole lines, within a pipe's write unless it is one longer line.
std::string reportOf(const StaleMinutes& stale, std::string_view performanceData = {}) {
  StaleReport report(stale, performanceData);
  std::string lines;
  for (std::string_view batch = report.next(); !batch.empty(); batch = report.next()) {
    EXPECT_EQ(batch.back(), '\n');
    if (batch.size() > kReportBatchBytes) {
      EXPECT_EQ(batch.find('\n'), batch.size() - 1) << "a long line goes alone";
    }
    lines.append(batch);
  }
  EXPECT_TRUE(report.next().empty()) << "a report, once over, stays over";
  return lines;
}

TEST(StaleReport, WritesOneLinePerEntryWithWhatWouldBreakItEscaped) {
  const struct {
    const char* name;
    std::string email;
    std::int64_t minutes;
    std::string shown;  // the address as the line shows it
  } kCases[] = {
      {"a plain address", "a@example.org", 1472, "a@example.org"},
      {"a line feed forging an OK line", "a\nOK: all fine", 1500, "a\\x0aOK: all fine"},
      {"CR, tab, NUL, US and DEL", "a\rb\tc\0d\x1f\x7f"s, 1500, "a\\x0db\\x09c\\x00d\\x1f\\x7f"},
      {"a '|', which would end the text for a scheduler", "ops|team@example.org", 2002,
       "ops\\x7cteam@example.org"},
      {"'|' next to other printable ASCII", "|a||b|", 1500, "\\x7ca\\x7c\\x7cb\\x7c"},
      {"every other printable ASCII as sent", "a\\x0a 'q\"~@x.org", 1500, "a\\x0a 'q\"~@x.org"},
      {"bytes of 0x80 and more as sent", "j\xc3\xbcrgen\xff\x80@x.org", 1500,
       "j\xc3\xbcrgen\xff\x80@x.org"},
      {"an empty address", "", 1500, ""},
      {"negative minutes", "a", -5, "a"},
      {"the smallest minutes", "a", std::numeric_limits<std::int64_t>::min(), "a"},
      {"the largest minutes", "a", std::numeric_limits<std::int64_t>::max(), "a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    StaleMinutes stale;
    stale.set(c.email, c.minutes);
    EXPECT_EQ(reportOf(stale), c.shown + kMiddle + std::to_string(c.minutes) + " minutes\n");
  }
}

TEST(StaleReport, KeepsTheVerdictsOrder) {
  StaleMinutes stale;
  stale.set("b@example.org", 1500);
  stale.set("a\n@example.org", 1600);
  stale.set("c@example.org", 1700);
  stale.set("b@example.org", 1800);
  EXPECT_EQ(reportOf(stale), std::string("b@example.org") + kMiddle + "1800 minutes\n" +
                                 "a\\x0a@example.org" + kMiddle + "1600 minutes\n" +
                                 "c@example.org" + kMiddle + "1700 minutes\n");
}

// The reports with and without performance data: only the first line gains
// " | " and the data, and the text before it stays byte for byte.
TEST(Reports, CarryPerformanceDataOnTheirFirstLineOnly) {
  const std::string kData = "entries=3;;;0 stale=2;;0;0";
  StaleMinutes two;
  two.set("a@example.org", 1500);
  two.set("b|c@example.org", 1600);
  StaleMinutes oneWithAControlByte;
  oneWithAControlByte.set("a\n@example.org", 1500);
  StaleMinutes oneWithAPipe;
  oneWithAPipe.set("ops|team@example.org", 2002);
  const std::string ok = "All the admins has updated the xmpp link within last 30 minutes";
  const struct {
    const char* name;
    std::string report;
    std::string expected;
  } kCases[] = {
      {"OK, none", allUpToDateReport(""), ok + "\n"},
      {"OK, with data", allUpToDateReport(kData), ok + " | " + kData + "\n"},
      {"CRITICAL, none", reportOf(two),
       std::string("a@example.org") + kMiddle + "1500 minutes\nb\\x7cc@example.org" + kMiddle +
           "1600 minutes\n"},
      {"CRITICAL, with data", reportOf(two, kData),
       std::string("a@example.org") + kMiddle + "1500 minutes | " + kData +
           "\nb\\x7cc@example.org" + kMiddle + "1600 minutes\n"},
      {"CRITICAL, one escaped line", reportOf(oneWithAControlByte, kData),
       std::string("a\\x0a@example.org") + kMiddle + "1500 minutes | " + kData + "\n"},
      // The data's own " | " is the only '|' left on the line.
      {"CRITICAL, a '|' on the line with data", reportOf(oneWithAPipe, kData),
       std::string("ops\\x7cteam@example.org") + kMiddle + "2002 minutes | " + kData + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.report, c.expected);
  }
  EXPECT_EQ(allUpToDateReport(""), kAllUpToDateLine);
}

// Consecutive lines share a batch up to a pipe's write; a line longer than
// that, an address of 10,000 bytes here, comes alone and whole.
TEST(StaleReport, PacksWholeLinesIntoBatchesOfAPipesWrite) {
  StaleMinutes stale;
  std::string expected;
  const auto add = [&](const std::string& email) {
    stale.set(email, 1500);
    expected += email + kMiddle + "1500 minutes\n";
  };
  for (int i = 0; i < 100; ++i) add("admin" + std::to_string(i) + "@example.org");
  add(std::string(10'000, 'l'));
  for (int i = 100; i < 200; ++i) add("admin" + std::to_string(i) + "@example.org");
  StaleReport report(stale, {});
  std::vector<std::size_t> sizes;
  std::string lines;
  for (std::string_view batch = report.next(); !batch.empty(); batch = report.next()) {
    sizes.push_back(batch.size());
    lines.append(batch);
  }
  EXPECT_EQ(lines, expected);
  // About 6,700 bytes of short lines on either side: two batches each, the
  // first of them as full as whole lines make it.
  ASSERT_EQ(sizes.size(), 5U);
  EXPECT_GT(sizes[0], kReportBatchBytes - 80);
  EXPECT_EQ(sizes[2], 10'000 + std::string_view(kMiddle).size() + 13);
}

// A verdict of megabytes, thousands of lines, comes whole.
TEST(StaleReport, WritesAVerdictOfMegabytesWhole) {
  StaleMinutes stale;
  std::string expected;
  for (int i = 0; i < 50'000; ++i) {
    const std::string email = "admin" + std::to_string(i) + "@example.org";
    stale.set(email, 1472 + i);
    expected += email + kMiddle + std::to_string(1472 + i) + " minutes\n";
  }
  ASSERT_GT(expected.size(), std::size_t{2} << 20);
  EXPECT_EQ(reportOf(stale), expected);
}

}  // namespace
}  // namespace dutylamp
