// Building the CRITICAL report: its size worked out first, then every line
// appended into the one buffer.
#include "dutylamp/staleness/verdict.hpp"

#include <charconv>
#include <cstdint>

#include "dutylamp/base/performance_data.hpp"
#include "dutylamp/base/quote.hpp"

namespace dutylamp {

namespace {

constexpr std::string_view kMiddle = " has not updated the xmpp link within last ";
constexpr std::string_view kEnd = " minutes";

// " | " + `performanceData`, or nothing when there is none.
void appendPerformanceData(std::string& line, std::string_view performanceData) {
  if (!performanceData.empty()) line.append(kPerformanceDataSeparator).append(performanceData);
}

std::size_t performanceDataSize(std::string_view performanceData) {
  return performanceData.empty() ? 0 : kPerformanceDataSeparator.size() + performanceData.size();
}

// `number` in decimal, its '-' included, in `digits`.
std::string_view decimal(std::int64_t number, char (&digits)[20]) noexcept {
  // 20 characters hold "-9223372036854775808".
  const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return {digits, static_cast<std::size_t>(end - digits)};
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

std::string staleReport(const StaleMinutes& stale, std::string_view performanceData) {
  char digits[20];
  std::size_t size = performanceDataSize(performanceData);
  for (const StaleMinutes::Entry& entry : stale) {
    const auto& [email, minutes] = entry;
    size +=
        reportSafeSize(email) + kMiddle.size() + decimal(minutes, digits).size() + kEnd.size() + 1;
  }
  std::string report;
  report.reserve(size);
  bool first = true;
  for (const StaleMinutes::Entry& entry : stale) {
    const auto& [email, minutes] = entry;
    appendReportSafe(report, email);
    report.append(kMiddle).append(decimal(minutes, digits)).append(kEnd);
    if (first) appendPerformanceData(report, performanceData);
    first = false;
    report.push_back('\n');
  }
  return report;
}

}  // namespace dutylamp
