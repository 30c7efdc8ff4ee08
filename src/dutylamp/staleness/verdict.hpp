// The verdict's lines, once every entry was judged: the OK line, or one
// CRITICAL line per stale entry, the first line carrying the performance
// data when the run has any. The run writes them as they are.
#pragma once

#include <string>
#include <string_view>

#include "dutylamp/staleness/stale_minutes.hpp"

namespace dutylamp {

// Says 30 minutes whatever the threshold: the text is what operators grep for.
inline constexpr std::string_view kAllUpToDateLine =
    "All the admins has updated the xmpp link within last 30 minutes\n";

// The OK report: kAllUpToDateLine as it is when `performanceData` is empty,
// else with kPerformanceDataSeparator and `performanceData` before its line
// feed. Throws std::bad_alloc only.
[[nodiscard]] std::string allUpToDateReport(std::string_view performanceData);

// For each entry of `stale`, in its order, the line
// "<email> has not updated the xmpp link within last <minutes> minutes\n",
// the minutes in decimal, with a '-' when negative. A control byte (0x00 to
// 0x1f, 0x7f) or a '|' of an address is written as \xNN (appendReportSafe),
// so that one entry is one line, its text whole in a scheduler's eyes,
// whatever the service sent; every other byte ('\', bytes of 0x80 and more)
// as the service sent it. Built whole, with a single allocation, so that
// memory runs out before the first line is written, if at all. With
// `performanceData` not empty, the first line ends in
// kPerformanceDataSeparator and `performanceData` before its line feed; the
// text before the separator and every other line stay as they are.
// Throws std::bad_alloc only.
[[nodiscard]] std::string staleReport(const StaleMinutes& stale,
                                      std::string_view performanceData = {});

}  // namespace dutylamp
