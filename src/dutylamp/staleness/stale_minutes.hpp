// The verdict's contents: e-mail address to whole minutes since the last
// activity, for stale entries only, in the order addresses first appeared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "dutylamp/base/text_arena.hpp"

namespace dutylamp {

// The map keeps its own copy of each address, as the roster's texts are
// gone long before the verdict is written: a hash map from each address to
// its minutes, and the order in which the addresses came.
class StaleMinutes {
 public:
  using Entry = std::pair<const std::string_view, std::int64_t>;  // (email, minutes)
  // The map's entries, which keep their place as it grows; a deque, which
  // grows without copying what it holds, so that its pages are touched
  // once (about 90 fewer page faults at 50,000 stale addresses).
  using Order = std::deque<std::reference_wrapper<const Entry>>;

  // Sets the minutes for `email` (exact bytes, copied when new). A new
  // address goes after all present ones; a known one keeps its place and
  // takes the new value. Throws std::bad_alloc only.
  void set(std::string_view email, std::int64_t minutes);

  [[nodiscard]] bool empty() const noexcept { return order_.empty(); }
  // The addresses held: the lines of the CRITICAL report.
  [[nodiscard]] std::size_t size() const noexcept { return order_.size(); }
  // Iteration yields each (email, minutes) in first-insertion order.
  [[nodiscard]] Order::const_iterator begin() const noexcept { return order_.begin(); }
  [[nodiscard]] Order::const_iterator end() const noexcept { return order_.end(); }

 private:
  // The copies of the addresses, packed together: one allocation for many
  // addresses instead of one each, which spares a run with 50,000 stale
  // addresses some 1.7 MiB at its peak (docs/performance.md).
  TextArena addresses_;
  std::unordered_map<std::string_view, std::int64_t> minutes_;  // keys view addresses_
  Order order_;
};

}  // namespace dutylamp
