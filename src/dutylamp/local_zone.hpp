// Settling the host's local time zone from TZ and the zone files, once per
// run; the staleness rule resolves CEST through it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dutylamp/zone.hpp"

namespace dutylamp {

// Reads a whole file; std::nullopt when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The zone the host's configuration names:
// - `tz` unset: the file `localtimePath`;
// - `tz` empty or exactly "UTC": UTC, no file read;
// - otherwise each of `directories` (each ending in '/') joined with `tz`
//   by plain concatenation, the first readable well-formed zone file
//   winning. A leading ':' or '/' is kept as written, so ":Europe/Berlin"
//   and "/etc/x" name files inside the directories, and ".." may leave them:
//   the file is only read and parsed, never trusted beyond that.
// Anything missing, unreadable or malformed gives UTC, silently. Never fails.
[[nodiscard]] Zone settleLocalZone(std::optional<std::string_view> tz,
                                   const std::string& localtimePath,
                                   std::span<const std::string> directories,
                                   const FileReader& readFile);

// Reads a zone file candidate. Only regular files of at most 1 MiB are read:
// a TZ that points at a FIFO or a device must not hang the check, and one
// that points at a log must not fill memory (real zone files are a few KiB).
// std::nullopt when the file cannot be opened, is not regular, is larger,
// or a read fails.
[[nodiscard]] std::optional<std::string> readZoneFile(const std::string& path);

// The host's zone: TZ from the environment, /etc/localtime, and the
// directories /usr/share/zoneinfo/, /usr/share/lib/zoneinfo/ and
// /usr/lib/locale/TZ/, settled at the first call and kept for the run.
[[nodiscard]] const Zone& localZone();

}  // namespace dutylamp
