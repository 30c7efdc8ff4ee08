// An insertion-ordered map from e-mail address to minutes.
#include "dutylamp/stale_minutes.hpp"

#include <functional>

namespace dutylamp {

// Linear probing from hash & mask, wrapping at the end; the stored hash is compared before the
// string, so most occupied slots are passed without comparing addresses.
std::size_t StaleMinutes::slotOf(std::string_view email, std::size_t hash) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return slot;
    if (hashes_[held - 1] == hash && entries_[held - 1].first == email) return slot;
  }
}

void StaleMinutes::grow() {
  // Kept at most half full so that probe runs stay short.
  slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
  // No two entries share an address, so each one, placed again in index order, lands in an empty
  // slot.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    slots_[slotOf(entries_[i].first, hashes_[i])] = static_cast<std::uint32_t>(i + 1);
  }
}

void StaleMinutes::set(std::string_view email, std::int64_t minutes) {
  // The size test comes before the lookup, so updating a known address can grow the table too: 8
  // entries in 16 slots gives (8 + 1) * 2 = 18 > 16, and 32 slots.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t hash = std::hash<std::string_view>{}(email);
  const std::size_t slot = slotOf(email, hash);
  if (slots_[slot] != 0) {
    entries_[slots_[slot] - 1].second = minutes;
    return;
  }
  entries_.emplace_back(email, minutes);
  hashes_.push_back(hash);
  // Index + 1 keeps 0 free as the empty mark.
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
}

}  // namespace dutylamp
