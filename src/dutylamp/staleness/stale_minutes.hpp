// The verdict's contents: e-mail address to whole minutes since the last
// activity, for stale entries only, in the order addresses first appeared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "dutylamp/base/huge_pages.hpp"
#include "dutylamp/base/text_arena.hpp"

namespace dutylamp {

// The map keeps its own copy of each address, as the roster's pieces are
// gone long before the verdict is written. Lookups hash into an
// open-addressing index over the entries, so a roster of hundreds of
// thousands stays linear. Holds at most 2^32 - 1 addresses, far more than
// any roster body could carry.
class StaleMinutes {
 public:
  using Entry = std::pair<std::string_view, std::int64_t>;  // (email, minutes)
  using Entries = std::vector<Entry, HugePageAllocator<Entry>>;

  // Sets the minutes for `email` (exact bytes, copied when new). A new
  // address goes after all present ones; a known one keeps its place and
  // takes the new value. Throws std::bad_alloc only.
  void set(std::string_view email, std::int64_t minutes);

  // Gives the lookup index's memory back (to allocateBlock, for the
  // report to reuse) once only reading is left to do; a later set() builds
  // the index again. Never fails.
  void releaseIndex() noexcept;

  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  // The addresses held: the lines of the CRITICAL report.
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  // Iteration yields (email, minutes) in first-insertion order.
  [[nodiscard]] Entries::const_iterator begin() const noexcept { return entries_.begin(); }
  [[nodiscard]] Entries::const_iterator end() const noexcept { return entries_.end(); }

 private:
  // One slot of the index: the entry's position + 1 (0 = empty) and the low
  // 32 bits of its key's hash, which place it and spare most key compares,
  // so a lookup touches one cache line of the index and, on a match only,
  // the key.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t hash = 0;
  };

  [[nodiscard]] static std::uint32_t hashOf(std::string_view email) noexcept;
  // The slot holding `email`, or the empty one where it would go; the
  // index must not be full.
  [[nodiscard]] std::size_t slotOf(std::string_view email, std::uint32_t hash) const noexcept;
  // Makes room in the index for `more` addresses besides those held.
  void makeRoom(std::size_t more);
  void grow();
  // `held` into the first free slot of its probe run; the index has one.
  void place(Slot held) noexcept;
  // The index built afresh over every entry, after releaseIndex().
  void reindex();
  // set() once the index has room, with `hash` = hashOf(email).
  void setHashed(std::string_view email, std::uint32_t hash, std::int64_t minutes);

  Entries entries_;  // keys view addresses_
  TextArena addresses_;
  std::vector<Slot, HugePageAllocator<Slot>> slots_;  // size a power of two, at most half full
};

}  // namespace dutylamp
