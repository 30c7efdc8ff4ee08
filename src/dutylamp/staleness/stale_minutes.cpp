// The verdict map: an address is copied once, when it first becomes stale.
#include "dutylamp/staleness/stale_minutes.hpp"

namespace dutylamp {

void StaleMinutes::set(std::string_view email, std::int64_t minutes) {
  if (const auto known = minutes_.find(email); known != minutes_.end()) {
    known->second = minutes;
    return;
  }
  const auto added = minutes_.emplace(addresses_.keep(email), minutes).first;
  try {
    order_.emplace_back(*added);
  } catch (...) {
    minutes_.erase(added);  // so that every address held is reported
    throw;
  }
}

}  // namespace dutylamp
