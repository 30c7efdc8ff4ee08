// Forming the reports: the OK line, and the CRITICAL lines batch by batch
// in one buffer that their longest line sized.
#include "dutylamp/staleness/verdict.hpp"

#include <algorithm>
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

StaleReport::StaleReport(const StaleMinutes& stale, std::string_view performanceData)
    : at_(stale.begin()), end_(stale.end()), performanceData_(performanceData) {
  std::size_t longest = 0;
  for (const StaleMinutes::Entry& entry : stale) longest = std::max(longest, lineSize(entry));
  batch_.reserve(std::max(longest, kReportBatchBytes));
}

std::size_t StaleReport::lineSize(const StaleMinutes::Entry& entry) const noexcept {
  char digits[20];
  return reportSafeSize(entry.first) + kMiddle.size() + decimal(entry.second, digits).size() +
         kEnd.size() + performanceDataSize(performanceData_) + 1;
}

std::string_view StaleReport::next() noexcept {
  batch_.clear();
  char digits[20];
  for (; at_ != end_; ++at_) {
    const auto& [email, minutes] = at_->get();
    if (!batch_.empty() && batch_.size() + lineSize(*at_) > kReportBatchBytes) break;
    // Within the capacity taken on construction: none of these allocates.
    appendReportSafe(batch_, email);
    batch_.append(kMiddle).append(decimal(minutes, digits)).append(kEnd);
    appendPerformanceData(batch_, performanceData_);
    performanceData_ = {};
    batch_.push_back('\n');
  }
  return batch_;
}

}  // namespace dutylamp
