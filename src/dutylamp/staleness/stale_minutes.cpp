// The verdict map: an insertion-ordered map from e-mail address to
// minutes, over an open-addressing index. Each address is copied once, when
// it first becomes stale.
#include "dutylamp/staleness/stale_minutes.hpp"

#include <functional>

namespace dutylamp {

std::size_t StaleMinutes::slotOf(std::string_view email, std::uint32_t hash) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& held = slots_[slot];
    if (held.entry == 0 || (held.hash == hash && entries_[held.entry - 1].first == email)) {
      return slot;
    }
  }
}

void StaleMinutes::grow() {
  // Kept at most half full so that probe runs stay short.
  std::vector<Slot, HugePageAllocator<Slot>> old(slots_.empty() ? 16 : slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& held : old) {
    if (held.entry == 0) continue;
    std::size_t slot = held.hash & mask;
    while (slots_[slot].entry != 0) slot = (slot + 1) & mask;
    slots_[slot] = held;
  }
}

void StaleMinutes::set(std::string_view email, std::int64_t minutes) {
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(email));
  Slot& slot = slots_[slotOf(email, hash)];
  if (slot.entry != 0) {
    entries_[slot.entry - 1].second = minutes;
    return;
  }
  entries_.emplace_back(addresses_.keep(email), minutes);
  slot = {static_cast<std::uint32_t>(entries_.size()), hash};
}

}  // namespace dutylamp
