// The verdict's lines, once every entry was judged: the OK line, or one
// CRITICAL line per stale entry, the first line carrying the performance
// data when the run has any. The run writes them as they are.
#pragma once

#include <string>
#include <string_view>

#include "dutylamp/base/report_batches.hpp"
#include "dutylamp/staleness/stale_minutes.hpp"

namespace dutylamp {

// Says 30 minutes whatever the threshold: the text is what operators grep for.
inline constexpr std::string_view kAllUpToDateLine =
    "All the admins has updated the xmpp link within last 30 minutes\n";

// The OK report: kAllUpToDateLine as it is when `performanceData` is empty,
// else with kPerformanceDataSeparator and `performanceData` before its line
// feed. Throws std::bad_alloc only.
[[nodiscard]] std::string allUpToDateReport(std::string_view performanceData);

// The CRITICAL report: for each entry of `stale`, in its order, the line
// "<email> has not updated the xmpp link within last <minutes> minutes\n",
// the minutes in decimal, with a '-' when negative. A control byte (0x00 to
// 0x1f, 0x7f) or a '|' of an address is written as \xNN (appendReportSafe),
// so that one entry is one line, its text whole in a scheduler's eyes,
// whatever the service sent; every other byte ('\', bytes of 0x80 and more)
// as the service sent it. With `performanceData` not empty, the first line
// ends in kPerformanceDataSeparator and `performanceData` before its line
// feed; the text before the separator and every other line stay as they
// are. The lines are formed batch by batch as the report goes out, in one
// buffer as long as a batch or the longest line, taken on construction:
// a verdict of 50,000 lines needs 4 KiB for its report instead of some
// 5 MB, and once the first line is out nothing more is allocated.
class StaleReport final : public ReportBatches {
 public:
  // `stale` and the text `performanceData` views must outlive the report.
  // Throws std::bad_alloc only.
  StaleReport(const StaleMinutes& stale, std::string_view performanceData);

  [[nodiscard]] std::string_view next() noexcept override;

 private:
  [[nodiscard]] std::size_t lineSize(const StaleMinutes::Entry& entry) const noexcept;

  StaleMinutes::Order::const_iterator at_;
  StaleMinutes::Order::const_iterator end_;
  std::string_view performanceData_;  // still to come with the first line
  std::string batch_;                 // its capacity is never outgrown
};

}  // namespace dutylamp
