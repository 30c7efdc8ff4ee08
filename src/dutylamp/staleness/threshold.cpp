// Reading the staleness threshold from the environment snapshot.
#include "dutylamp/staleness/threshold.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "dutylamp/base/ascii.hpp"

namespace dutylamp {
namespace {

constexpr std::string_view kStaleAfterSetting = "DUTYLAMP_STALE_AFTER_MINUTES";
// The thresholds an operator may set: at least a minute, and at most about
// 19 years, far below the 153,722,867 minutes of the oldest age the rule
// can tell.
constexpr std::int64_t kLeastStaleAfterMinutes = 1;
constexpr std::int64_t kMostStaleAfterMinutes = 10'000'000;

}  // namespace

Result<std::int64_t> readStaleAfterSetting(const Environment& environment) {
  const std::string_view value = environment.find(kStaleAfterSetting).value_or("");
  if (value.empty()) return staleAfterMinutes;
  const auto minutes = parseDecimal(value, static_cast<std::uint64_t>(kMostStaleAfterMinutes));
  if (minutes && static_cast<std::int64_t>(*minutes) >= kLeastStaleAfterMinutes) {
    return static_cast<std::int64_t>(*minutes);
  }
  return Error{std::string(kStaleAfterSetting) + " must be a whole number of minutes from " +
               std::to_string(kLeastStaleAfterMinutes) + " to " +
               std::to_string(kMostStaleAfterMinutes) +
               " (unset or empty: " + std::to_string(staleAfterMinutes) + ")"};
}

}  // namespace dutylamp
