// Looking up the local time type in effect at an instant: a binary search
// of the transitions, then the footer rule. The zone is read only.
#include "dutylamp/staleness/zone.hpp"

#include <algorithm>
#include <utility>

namespace dutylamp {

Zone Zone::utc() {
  Zone zone;
  zone.types_.push_back(LocalTimeType{0, "UTC"});
  return zone;
}

Zone Zone::fromParts(std::vector<LocalTimeType> types, std::vector<std::int64_t> transitionTimes,
                     std::vector<std::uint8_t> transitionTypes, std::optional<PosixTz> rule) {
  Zone zone;
  zone.types_ = std::move(types);
  zone.transitionTimes_ = std::move(transitionTimes);
  zone.transitionTypes_ = std::move(transitionTypes);
  zone.rule_ = std::move(rule);
  return zone;
}

const LocalTimeType& Zone::localTypeAt(std::int64_t unixSeconds) const noexcept {
  if (transitionTimes_.empty()) return rule_ ? rule_->typeAt(unixSeconds) : types_.front();
  if (unixSeconds < transitionTimes_.front()) return types_.front();
  if (rule_ && unixSeconds >= transitionTimes_.back()) return rule_->typeAt(unixSeconds);
  const auto after =
      std::upper_bound(transitionTimes_.begin(), transitionTimes_.end(), unixSeconds);
  const auto index = static_cast<std::size_t>(after - transitionTimes_.begin()) - 1;
  return types_[transitionTypes_[index]];
}

}  // namespace dutylamp
