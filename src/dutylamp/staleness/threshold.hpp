// How old a last activity may be before its entry is stale: 1471 whole
// minutes unless the operator sets DUTYLAMP_STALE_AFTER_MINUTES.
#pragma once

#include <cstdint>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/result.hpp"

namespace dutylamp {

// The default: 24 hours and 31 minutes, so an entry is stale from 1472
// whole minutes on.
inline constexpr std::int64_t staleAfterMinutes = 1471;

// DUTYLAMP_STALE_AFTER_MINUTES in `environment`:
//   value = 1*DIGIT   (ASCII digits only, leading zeros allowed)
// read as whole minutes from 1 to 10,000,000; unset or empty,
// staleAfterMinutes. Anything else (a sign, a space, a fraction, a value
// out of range) fails with "DUTYLAMP_STALE_AFTER_MINUTES must be a whole
// number of minutes from 1 to 10000000 (unset or empty: 1471)", which never
// quotes the value.
[[nodiscard]] Result<std::int64_t> readStaleAfterSetting(const Environment& environment);

}  // namespace dutylamp
