// The staleness rule: each entry's timestamp, CEST in the host's zone and
// the wall clock read afresh for it. Only StalenessRule::forHost reads the
// real clock and the host's zone, and only findStaleAdmins, the stage's
// entry, ends the run on an unreadable timestamp.
#include "dutylamp/staleness/staleness.hpp"

#include <time.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "dutylamp/base/report.hpp"
#include "dutylamp/staleness/local_zone.hpp"
#include "dutylamp/staleness/timestamp.hpp"

namespace dutylamp {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerMinute = 60'000'000'000;

// 128 bits hold any difference of two int64 second counts in nanoseconds.
__extension__ using Int128 = __int128;

[[nodiscard]] WallTime readRealtime() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, now.tv_nsec};
}

}  // namespace

CestResolver::CestResolver(const Zone& zone) : zone_(&zone) {
  // A set of the offsets seen, not a search of the candidates so far: that
  // would be quadratic in the types, which a hostile zone makes many.
  std::unordered_set<std::int32_t> seen;
  for (const LocalTimeType& type : zone.types()) {
    if (type.abbreviation == kCest && seen.insert(type.utcOffset).second) {
      candidates_.push_back(type.utcOffset);
    }
  }
}

std::int32_t CestResolver::offsetFor(std::int64_t localSeconds) const noexcept {
  for (const std::int32_t offset : candidates_) {
    const LocalTimeType& inEffect = zone_->localTypeAt(localSeconds - offset);
    if (inEffect.abbreviation == kCest) return inEffect.utcOffset;
  }
  return candidates_.empty() ? 0 : candidates_.front();
}

std::int64_t ageNanoseconds(WallTime now, std::int64_t instantSeconds,
                            std::int64_t instantNanoseconds) noexcept {
  const Int128 age = (Int128{now.seconds} - instantSeconds) * kNanosPerSecond +
                     (Int128{now.nanoseconds} - instantNanoseconds);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  return age > kMax ? kMax : age < kMin ? kMin : static_cast<std::int64_t>(age);
}

std::int64_t wholeMinutes(std::int64_t ageNanoseconds) noexcept {
  const std::int64_t quotient = ageNanoseconds / kNanosPerMinute;
  const std::int64_t remainder = ageNanoseconds % kNanosPerMinute;
  return static_cast<std::int64_t>(static_cast<double>(quotient) +
                                   static_cast<double>(remainder) / 6e10);
}

std::int64_t ageMinutes(WallTime now, std::int64_t instantSeconds,
                        std::int64_t instantNanoseconds) noexcept {
  // Below 2^18 minutes either way the quotient's double is exact and adding
  // the remainder's fraction, less than 1 - 1/6e10, never rounds up to the
  // next minute (half the spacing of doubles there is below 1/6e10), so
  // the truncated sum is the quotient itself.
  constexpr std::int64_t kFastSeconds = (std::int64_t{1} << 18) * 60 - 1;
  std::int64_t seconds = 0;
  if (!__builtin_sub_overflow(now.seconds, instantSeconds, &seconds) && seconds < kFastSeconds &&
      seconds > -kFastSeconds && now.nanoseconds >= 0 && now.nanoseconds < kNanosPerSecond &&
      instantNanoseconds >= 0 && instantNanoseconds < kNanosPerSecond) {
    // Under (kFastSeconds + 1) seconds, 2^18 minutes, either way.
    return (seconds * kNanosPerSecond + (now.nanoseconds - instantNanoseconds)) / kNanosPerMinute;
  }
  return wholeMinutes(ageNanoseconds(now, instantSeconds, instantNanoseconds));
}

StalenessRule::StalenessRule(Zone zone, std::int64_t staleAfter, WallClock clock)
    : zone_(std::move(zone)), cest_(zone_), staleAfter_(staleAfter), clock_(std::move(clock)) {}

StalenessRule StalenessRule::forHost(const Environment& environment, std::int64_t staleAfter) {
  return StalenessRule(localZone(environment), staleAfter, readRealtime);
}

void StalenessRule::judge(const OncallAdmins& admin) {
  if (!unreadable_.empty()) return;
  const Result<LocalReading> reading = lastActive_.read(admin.Last_active);
  if (!reading) {
    unreadable_ = reading.error();
    return;
  }
  const std::int64_t local = reading->seconds;
  const std::int64_t minutes =
      ageMinutes(clock_(), local - cest_.offsetFor(local), reading->nanosecond);
  ++judged_;
  oldest_ = std::max(oldest_, minutes);
  if (minutes > staleAfter_) stale_.set(admin.Email, minutes);
}

Result<StaleMinutes> StalenessRule::verdict() {
  if (!unreadable_.empty()) return Error{unreadable_};
  return std::move(stale_);
}

StaleMinutes findStaleAdmins(StalenessRule& rule) {
  Result<StaleMinutes> stale = rule.verdict();
  if (!stale) failUnknown(stale.error());
  return std::move(*stale);
}

}  // namespace dutylamp
