// Settling the host's local time zone from TZ and the zone files, once per
// run; the staleness rule resolves CEST through it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dutylamp/guarded_file.hpp"
#include "dutylamp/result.hpp"
#include "dutylamp/zone.hpp"

namespace dutylamp {

// The largest zone file read: real ones are a few KiB, and a TZ that
// points at a log must not fill memory.
inline constexpr std::size_t kMaxZoneFileSize = std::size_t{1} << 20;

// The zone the host's configuration names:
// - `tz` unset: the file `localtimePath`;
// - `tz` empty or exactly "UTC": UTC, no file read;
// - otherwise each of `directories` (each ending in '/') joined with `tz`
//   by plain concatenation, the first readable well-formed zone file
//   winning. A leading ':' or '/' is kept as written, so ":Europe/Berlin"
//   and "/etc/x" name files inside the directories, and ".." may leave them:
//   the file is only read and parsed, never trusted beyond that.
// Anything missing, unreadable or malformed (readFile or parseTzif failing)
// gives UTC, silently. Never fails.
[[nodiscard]] Zone settleLocalZone(std::optional<std::string_view> tz,
                                   const std::string& localtimePath,
                                   std::span<const std::string> directories,
                                   const FileReader& readFile);

// Reads a zone file candidate: readGuardedFile with kMaxZoneFileSize, so a
// TZ naming a FIFO or a device neither hangs the check nor is read. The
// FileReader used outside tests.
[[nodiscard]] Result<std::string> readZoneFile(const std::string& path);

// The host's zone: TZ from the environment, /etc/localtime, and the
// directories /usr/share/zoneinfo/, /usr/share/lib/zoneinfo/ and
// /usr/lib/locale/TZ/, settled at the first call and kept for the run.
[[nodiscard]] const Zone& localZone();

}  // namespace dutylamp
