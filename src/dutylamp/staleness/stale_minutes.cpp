// The verdict map: an address is copied once, when it first becomes stale.
#include "dutylamp/staleness/stale_minutes.hpp"

namespace dutylamp {

void StaleMinutes::set(std::string_view email, std::int64_t minutes) {
  // Copied first, so that one lookup both finds a known address and places
  // a new one; a known one gives its copy back.
  const std::string_view copy = addresses_.keep(email);
  const auto [entry, added] = minutes_.try_emplace(copy, minutes);
  if (!added) {
    addresses_.giveBack(copy);
    entry->second = minutes;
    return;
  }
  try {
    order_.emplace_back(*entry);
  } catch (...) {
    minutes_.erase(entry);  // so that every address held is reported
    throw;
  }
}

}  // namespace dutylamp
