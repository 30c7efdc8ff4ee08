// Formatting the run's numbers as performance data, and reading the setting
// that asks for them. No floating point: the time is whole milliseconds
// written as seconds, so the text never depends on rounding or a locale.
#include "dutylamp/base/performance_data.hpp"

#include <string_view>

namespace dutylamp {

Result<bool> readPerformanceDataSetting(const Environment& environment) {
  const std::string_view value = environment.find("DUTYLAMP_PERFDATA").value_or("");
  if (value.empty() || value == "0") return false;
  if (value == "1") return true;
  return Error{"DUTYLAMP_PERFDATA must be 0 or 1 (unset or empty: 0)"};
}

std::string formatPerformanceData(const PerformanceData& data, std::int64_t staleAfterMinutes) {
  using std::to_string;
  // Milliseconds, cut: a run never takes less than none.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(data.elapsed).count();
  const auto positive = milliseconds < 0 ? 0 : milliseconds;
  std::string fraction = to_string(positive % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return "entries=" + to_string(data.entries) + ";;;0 stale=" + to_string(data.stale) +
         ";;0;0 oldest=" + to_string(data.oldestMinutes) + ";;" + to_string(staleAfterMinutes) +
         " time=" + to_string(positive / 1000) + "." + fraction +
         "s;;;0 size=" + to_string(data.bodyBytes) + "B;;;0";
}

}  // namespace dutylamp
