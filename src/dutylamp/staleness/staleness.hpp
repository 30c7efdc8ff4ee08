// The staleness rule: each entry's last activity, read as CEST in the host's
// zone, against the wall clock; entries older than staleAfterMinutes whole
// minutes go into the verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/result.hpp"
#include "dutylamp/roster/roster.hpp"
#include "dutylamp/staleness/stale_minutes.hpp"
#include "dutylamp/staleness/zone.hpp"

namespace dutylamp {

// 24 hours and 31 minutes: an entry is stale from 1472 whole minutes on.
inline constexpr std::int64_t staleAfterMinutes = 1471;

// A wall-clock reading: seconds since the Unix epoch and nanoseconds [0:999999999].
struct WallTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

// Reads the wall clock; called afresh for every entry.
using WallClock = std::function<WallTime()>;

// What CEST means in a zone, worked out once per zone. Holds a pointer to
// `zone`, which must outlive it.
class CestResolver {
 public:
  explicit CestResolver(const Zone& zone);

  // The UTC offset (seconds east) of a CEST reading, given as seconds of the
  // local clock since 1970-01-01 00:00. The zone's types named CEST are
  // tried in its order: the reading is taken with a type's offset, and the
  // first whose instant falls in a stretch named CEST wins with that offset
  // of its own; if none does, the first CEST type's offset; with no type
  // named CEST, 0 (the reading is taken as UTC). Never fails.
  [[nodiscard]] std::int32_t offsetFor(std::int64_t localSeconds) const noexcept;

 private:
  const Zone* zone_;
  // Offsets of the types named CEST in the zone's order, each offset once:
  // a repeated offset gives the same instant, so the same answer.
  std::vector<std::int32_t> candidates_;
};

// now - (instantSeconds + instantNanoseconds), in nanoseconds, clamped to
// the int64 range instead of wrapping. Exact for any inputs.
[[nodiscard]] std::int64_t ageNanoseconds(WallTime now, std::int64_t instantSeconds,
                                          std::int64_t instantNanoseconds) noexcept;

// The age in whole minutes: quotient and remainder by one minute, recombined
// as double(q) + double(r) / 6e10 and truncated toward zero. Negative for a
// future instant; 153722867 for a clamped age.
[[nodiscard]] std::int64_t wholeMinutes(std::int64_t ageNanoseconds) noexcept;

// Judges every entry in roster order with `zone` and `clock`, returning the
// stale ones (Oncall_active plays no part). Returns the timestamp reader's
// error for the first entry whose Last_active cannot be read; later entries
// are not looked at.
[[nodiscard]] Result<StaleMinutes> judgeRoster(const Oncall& roster, const Zone& zone,
                                               const WallClock& clock);

// The stage entry: judgeRoster with CLOCK_REALTIME and the host's zone, as
// TZ in `environment` and the zone files settle it (localZone). On
// an unreadable timestamp writes "UNKNOWN: " + the reader's description and
// ends the process with status 3. Keys view into `roster`'s texts.
[[nodiscard]] StaleMinutes findStaleAdmins(const Oncall& roster, const Environment& environment);

}  // namespace dutylamp
