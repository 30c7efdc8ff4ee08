// The staleness rule: each entry's last activity, read as CEST in the host's
// zone, against the wall clock; entries older than the threshold in whole
// minutes go into the verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/result.hpp"
#include "dutylamp/roster/oncall.hpp"
#include "dutylamp/staleness/stale_minutes.hpp"
#include "dutylamp/staleness/threshold.hpp"
#include "dutylamp/staleness/timestamp.hpp"
#include "dutylamp/staleness/zone.hpp"

namespace dutylamp {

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
  // first trial whose instant falls in a stretch named CEST (by the
  // transitions, or by the rule after the last one) gives the offset of the
  // type in effect there, which may be another CEST type or one of the
  // rule's; if no trial does, the first CEST type's own offset; with no
  // type named CEST, 0 (the reading is taken as UTC). Never fails.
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

// wholeMinutes(ageNanoseconds(now, instantSeconds, instantNanoseconds)) for
// every input, without 128-bit or floating-point arithmetic for ages under
// 2^18 minutes (half a year), where the two are the plain quotient:
// 16-18 % of the rule's time (docs/performance.md).
[[nodiscard]] std::int64_t ageMinutes(WallTime now, std::int64_t instantSeconds,
                                      std::int64_t instantNanoseconds) noexcept;

// The rule applied to a roster one entry at a time, in roster order: each
// entry's age is taken against the clock read afresh for it, and the stale
// ones go into the verdict (whether the person is on call plays no part).
// The first entry whose Last_active cannot be read settles the outcome; no
// later entry is looked at. Holds its zone; neither copies nor moves, as
// its CEST resolver points at that zone.
class StalenessRule {
 public:
  // The rule in `zone`, where an entry is stale when its whole minutes are
  // greater than `staleAfter` (readStaleAfterSetting's), with `clock` (not
  // empty) read for every entry.
  StalenessRule(Zone zone, std::int64_t staleAfter, WallClock clock);
  StalenessRule(const StalenessRule&) = delete;
  StalenessRule& operator=(const StalenessRule&) = delete;

  // The rule as the host has it: the zone that TZ in `environment` and the
  // zone files settle (localZone), and CLOCK_REALTIME.
  [[nodiscard]] static StalenessRule forHost(const Environment& environment,
                                             std::int64_t staleAfter);

  // Judges `admin` after every entry judged before. Reads only its Email
  // and Last_active, whose texts need to stay valid during the call only.
  // Throws std::bad_alloc only.
  void judge(const OncallAdmins& admin);

  // The stale entries, or the timestamp reader's error for the first entry
  // that could not be read. Taken once, after the last judge.
  [[nodiscard]] Result<StaleMinutes> verdict();

  // The entries judged so far, stale or not, and the largest whole minutes
  // among them (0 while there is none): what the run's performance data
  // says of the whole roster.
  [[nodiscard]] std::size_t entriesJudged() const noexcept { return judged_; }
  [[nodiscard]] std::int64_t oldestMinutes() const noexcept { return judged_ == 0 ? 0 : oldest_; }

 private:
  Zone zone_;
  CestResolver cest_;
  std::int64_t staleAfter_;
  WallClock clock_;
  StaleMinutes stale_;
  std::size_t judged_ = 0;
  // Below any age, so that the first entry's minutes replace it.
  std::int64_t oldest_ = std::numeric_limits<std::int64_t>::min();
  LastActiveReader lastActive_;
  std::string unreadable_;  // the first unreadable timestamp's description, once met
};

// The stage entry: the verdict of `rule`, or, for an unreadable timestamp,
// "UNKNOWN: " + the reader's description written and the process ended
// with status 3.
[[nodiscard]] StaleMinutes findStaleAdmins(StalenessRule& rule);

}  // namespace dutylamp
