// A time zone as its zone file describes it: transitions between local time
// types, and a rule string for the time after the last transition.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dutylamp/staleness/local_time_type.hpp"
#include "dutylamp/staleness/posix_tz.hpp"

namespace dutylamp {

class Zone {
 public:
  // The zone of a host without zone data: "UTC", offset 0, always.
  [[nodiscard]] static Zone utc();

  // Assembles a zone from checked parts. Preconditions (the zone file
  // reader's job): `types` not empty, `transitionTimes` strictly ascending,
  // one entry of `transitionTypes` per time, each an index into `types`.
  [[nodiscard]] static Zone fromParts(std::vector<LocalTimeType> types,
                                      std::vector<std::int64_t> transitionTimes,
                                      std::vector<std::uint8_t> transitionTypes,
                                      std::optional<PosixTz> rule);

  // The local time type in effect at `unixSeconds`: before the first
  // transition the first type; from the last transition on the rule when
  // there is one, else the last transition's type; with no transitions at
  // all the rule, else the first type. Never fails.
  [[nodiscard]] const LocalTimeType& localTypeAt(std::int64_t unixSeconds) const noexcept;

  // The file's local time types in the file's order (not the rule's).
  [[nodiscard]] std::span<const LocalTimeType> types() const noexcept { return types_; }

 private:
  Zone() = default;

  std::vector<LocalTimeType> types_;
  std::vector<std::int64_t> transitionTimes_;
  std::vector<std::uint8_t> transitionTypes_;
  std::optional<PosixTz> rule_;
};

}  // namespace dutylamp
