// Building the CRITICAL report: its size worked out first, then every line
// appended into the one buffer.
#include "dutylamp/staleness/verdict.hpp"

#include <charconv>

#include "dutylamp/base/quote.hpp"

namespace dutylamp {

HugePageText staleReport(const StaleMinutes& stale) {
  constexpr std::string_view kMiddle = " has not updated the xmpp link within last ";
  constexpr std::string_view kEnd = " minutes\n";
  constexpr std::size_t kMostDigits = 20;  // "-9223372036854775808"
  std::size_t size = 0;
  for (const auto& [email, minutes] : stale) {
    size += sizeEscapingControls(email) + kMiddle.size() + kMostDigits + kEnd.size();
  }
  HugePageText report;
  report.reserve(size);
  for (const auto& [email, minutes] : stale) {
    char digits[kMostDigits];
    const char* end = std::to_chars(digits, digits + kMostDigits, minutes).ptr;
    appendEscapingControls(report, email);
    report.append(kMiddle).append(std::string_view(digits, end)).append(kEnd);
  }
  return report;
}

}  // namespace dutylamp
