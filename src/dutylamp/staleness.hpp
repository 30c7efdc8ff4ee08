// TEMPORARY stand-in for the staleness rule, so the check run can be built
// and tested; it reads every timestamp as UTC+2 instead of resolving CEST
// through the local zone. The real rule replaces this file pair.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "dutylamp/roster.hpp"

namespace dutylamp {

// The e-mail addresses past the threshold with their whole minutes, in the
// order each address was first stored.
class StaleMinutes {
 public:
  using Entry = std::pair<std::string_view, std::int64_t>;
  // Stores `minutes` for `email`, replacing an earlier value for it.
  void set(std::string_view email, std::int64_t minutes);
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// Judges every entry against the wall clock; prints an UNKNOWN line and
// exits with status 3 at the first unreadable timestamp.
[[nodiscard]] StaleMinutes findStaleAdmins(const Oncall& roster);

}  // namespace dutylamp
