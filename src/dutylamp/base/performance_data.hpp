// Performance data for the schedulers' graphs: the numbers of one run in
// the Monitoring Plugins format, which Nagios and Icinga 2 read after a '|'
// on the first line of a check's output. Off unless DUTYLAMP_PERFDATA=1.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/result.hpp"

namespace dutylamp {

// What stands between a report's first line and its performance data.
inline constexpr std::string_view kPerformanceDataSeparator = " | ";

// The numbers of a run that reached a verdict.
struct PerformanceData {
  std::size_t entries = 0;              // records in the roster
  std::size_t stale = 0;                // entries reported as stale
  std::int64_t oldestMinutes = 0;       // the largest whole minutes of any entry; 0 for none
  std::chrono::nanoseconds elapsed{0};  // from the start of the run to the verdict
  std::uint64_t bodyBytes = 0;          // the roster body after gzip decoding
};

// DUTYLAMP_PERFDATA: true for "1"; false when unset, empty or "0". Fails
// with "DUTYLAMP_PERFDATA must be 0 or 1 (unset or empty: 0)" otherwise.
[[nodiscard]] Result<bool> readPerformanceDataSetting(const Environment& environment);

// `data` as the text that follows " | ":
//   perfdata = item 4( " " item )
//   item     = label "=" value [ unit ] ";" [ warn ] ";" [ crit ] ";" [ min ]
// in this order: entries=N;;;0, stale=N;;0;0 (critical at any stale entry),
// oldest=N;;<staleAfterMinutes> (critical above the threshold or below 0:
// the plain form, which every consumer keeps, where a "~:" start is
// stripped by some and the range dropped by others; the negative minutes
// of a roster whose times all lie in the future fall outside it although
// the verdict is OK), time=S.SSSs;;;0 (seconds with three decimals, cut,
// not rounded) and size=NB;;;0. No label needs quotes.
[[nodiscard]] std::string formatPerformanceData(const PerformanceData& data,
                                                std::int64_t staleAfterMinutes);

}  // namespace dutylamp
