// The verdict's contents: e-mail address to whole minutes since the last
// activity, for stale entries only, in the order addresses first appeared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace dutylamp {

// Keys are views: the roster (and the response body under it) outlives the
// map for the whole run. Lookups hash into an open-addressing index over
// the entries, so a roster of hundreds of thousands stays linear. Holds at
// most 2^32 - 1 addresses, far more than any roster body could carry.
class StaleMinutes {
 public:
  using Entry = std::pair<std::string_view, std::int64_t>;  // (email, minutes)

  // Sets the minutes for `email` (exact bytes). A new address goes after all
  // present ones; a known one keeps its place and takes the new value.
  // Throws std::bad_alloc only.
  void set(std::string_view email, std::int64_t minutes);

  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  // Iteration yields (email, minutes) in first-insertion order.
  [[nodiscard]] std::vector<Entry>::const_iterator begin() const noexcept {
    return entries_.begin();
  }
  [[nodiscard]] std::vector<Entry>::const_iterator end() const noexcept { return entries_.end(); }

 private:
  // The slot for `email` in slots_: the one holding it, or the empty one
  // where it would go. slots_ must not be full.
  [[nodiscard]] std::size_t slotOf(std::string_view email, std::size_t hash) const noexcept;
  void grow();

  std::vector<Entry> entries_;
  std::vector<std::size_t> hashes_;   // hash of each entry's email, for regrowing
  std::vector<std::uint32_t> slots_;  // 0 = empty, else entry index + 1; size a power of two
};

}  // namespace dutylamp
