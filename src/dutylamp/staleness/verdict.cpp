// Building the CRITICAL report: its size worked out first, then every line
// appended into the one buffer.
#include "dutylamp/staleness/verdict.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "dutylamp/base/performance_data.hpp"
#include "dutylamp/base/quote.hpp"

namespace dutylamp {

namespace {

// " | " + `performanceData`, or nothing when there is none.
template <class Text>
void appendPerformanceData(Text& line, std::string_view performanceData) {
  if (!performanceData.empty()) line.append(kPerformanceDataSeparator).append(performanceData);
}

std::size_t performanceDataSize(std::string_view performanceData) {
  return performanceData.empty() ? 0 : kPerformanceDataSeparator.size() + performanceData.size();
}

// The length of `number` in decimal, its '-' included.
std::size_t decimalSize(std::int64_t number) noexcept {
  // Counted on the magnitude as unsigned, which INT64_MIN has too.
  std::uint64_t magnitude =
      number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  std::size_t size = number < 0 ? 2 : 1;
  for (; magnitude >= 10; magnitude /= 10) ++size;
  return size;
}

}  // namespace

std::string allUpToDateReport(std::string_view performanceData) {
  const std::string_view text = kAllUpToDateLine.substr(0, kAllUpToDateLine.size() - 1);
  std::string report;
  report.reserve(kAllUpToDateLine.size() + performanceDataSize(performanceData));
  report.append(text);
  appendPerformanceData(report, performanceData);
  report.push_back('\n');
  return report;
}

HugePageText staleReport(const StaleMinutes& stale, std::string_view performanceData) {
  constexpr std::string_view kMiddle = " has not updated the xmpp link within last ";
  constexpr std::string_view kEnd = " minutes";
  constexpr std::size_t kMostDigits = 20;  // "-9223372036854775808"
  std::size_t size = performanceDataSize(performanceData);
  // Nearly every report has no address that needs an escape: then the
  // addresses are copied as they are, without a second search.
  bool anyEscape = false;
  for (const auto& [email, minutes] : stale) {
    const std::size_t escapedSize = reportSafeSize(email);
    anyEscape = anyEscape || escapedSize != email.size();
    // Exact, not the longest the minutes could be: the shorter the text,
    // the likelier it fits in pages the verdict's tables cleared already.
    size += escapedSize + kMiddle.size() + decimalSize(minutes) + kEnd.size() + 1;
  }
  HugePageText report;
  report.reserve(size);
  // What follows the address, formed on the stack and appended in one go:
  // a report of thousands of lines is mostly this.
  char rest[kMiddle.size() + kMostDigits + kEnd.size()];
  char* const digits = std::copy(kMiddle.begin(), kMiddle.end(), rest);
  bool first = true;
  for (const auto& [email, minutes] : stale) {
    if (anyEscape) {
      appendReportSafe(report, email);
    } else {
      report.append(email);
    }
    char* end = std::to_chars(digits, digits + kMostDigits, minutes).ptr;
    end = std::copy(kEnd.begin(), kEnd.end(), end);
    report.append(rest, static_cast<std::size_t>(end - rest));
    if (first) appendPerformanceData(report, performanceData);
    first = false;
    report.push_back('\n');
  }
  return report;
}

}  // namespace dutylamp
