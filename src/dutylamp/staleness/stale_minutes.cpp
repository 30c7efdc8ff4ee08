// The verdict map: an insertion-ordered map from e-mail address to
// minutes, over an open-addressing index. Each address is copied once, when
// it first becomes stale.
#include "dutylamp/staleness/stale_minutes.hpp"

#include <algorithm>
#include <bit>

#include "dutylamp/base/byte_words.hpp"

namespace dutylamp {

namespace {

// 128 bits hold the product of two 64-bit words.
__extension__ using Uint128 = unsigned __int128;

// Both halves of a * b folded into one word: every bit of either factor
// reaches the low 32 bits of the result.
[[nodiscard]] std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b) noexcept {
  const Uint128 product = static_cast<Uint128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

std::uint32_t StaleMinutes::hashOf(std::string_view email) noexcept {
  // Eight bytes at a time, each word mixed in with one wide multiply by an
  // odd constant of well-spread bits: an address is some 30 bytes, hashed
  // once for each stale entry. The bytes after the last whole word come
  // with the text's last eight.
  constexpr std::uint64_t kSeed = 0xa0761d6478bd642fU, kMultiplier = 0xe7037ed1a0b428dbU;
  const char* p = email.data();
  const std::size_t size = email.size();
  std::uint64_t hash = kSeed ^ size;
  if (size >= 8) {
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
      hash = foldedProduct(hash ^ loadLittleEndian<std::uint64_t>(p + at), kMultiplier);
    }
    if (size % 8 != 0)
      hash = foldedProduct(hash ^ loadLittleEndian<std::uint64_t>(p + size - 8), kMultiplier);
  } else {
    std::uint64_t word = 0;
    for (std::size_t at = 0; at < size; ++at) {
      word |= std::uint64_t{static_cast<unsigned char>(p[at])} << (8 * at);
    }
    hash = foldedProduct(hash ^ word, kMultiplier);
  }
  return static_cast<std::uint32_t>(foldedProduct(hash, kSeed));
}

std::size_t StaleMinutes::slotOf(std::string_view email, std::uint32_t hash) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& held = slots_[slot];
    if (held.entry == 0 || (held.hash == hash && entries_[held.entry - 1].first == email)) {
      return slot;
    }
  }
}

void StaleMinutes::makeRoom(std::size_t more) {
  if (slots_.empty() && !entries_.empty()) reindex();
  // Kept at most half full so that probe runs stay short.
  while ((entries_.size() + more) * 2 > slots_.size()) grow();
}

void StaleMinutes::grow() {
  // Four times the slots, not two: each growth moves every held slot to a
  // place anywhere in the new index, so growing less often pays more than
  // the larger index costs.
  std::vector<Slot, HugePageAllocator<Slot>> old(slots_.empty() ? 16 : slots_.size() * 4);
  old.swap(slots_);
  for (const Slot& held : old) {
    if (held.entry != 0) place(held);
  }
}

void StaleMinutes::place(Slot held) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = held.hash & mask;
  while (slots_[slot].entry != 0) slot = (slot + 1) & mask;
  slots_[slot] = held;
}

void StaleMinutes::releaseIndex() noexcept {
  std::vector<Slot, HugePageAllocator<Slot>>().swap(slots_);
}

void StaleMinutes::reindex() {
  slots_.resize(std::bit_ceil(std::max<std::size_t>(16, entries_.size() * 2)));
  for (std::size_t entry = 0; entry < entries_.size(); ++entry) {
    place({static_cast<std::uint32_t>(entry + 1), hashOf(entries_[entry].first)});
  }
}

void StaleMinutes::setHashed(std::string_view email, std::uint32_t hash, std::int64_t minutes) {
  Slot& slot = slots_[slotOf(email, hash)];
  if (slot.entry != 0) {
    entries_[slot.entry - 1].second = minutes;
    return;
  }
  entries_.emplace_back(addresses_.keep(email), minutes);
  slot = {static_cast<std::uint32_t>(entries_.size()), hash};
}

void StaleMinutes::set(std::string_view email, std::int64_t minutes) {
  makeRoom(1);
  setHashed(email, hashOf(email), minutes);
}

}  // namespace dutylamp
