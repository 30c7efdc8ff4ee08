// The host zone from TZ, /etc/localtime and the zoneinfo directories.
#include "dutylamp/local_zone.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "dutylamp/tzif.hpp"

namespace dutylamp {
namespace {

// Settles the host zone once. settleLocalZone chooses between the TZ value, the localtime file and
// the zoneinfo directories, while readZone turns any read or parse failure into nullopt, so every
// path ends in a Zone, UTC at worst. localZone keeps the result in a function-local static, and
// the file reader is a parameter so another can be passed in place of readZoneFile.
[[nodiscard]] std::optional<Zone> readZone(const std::string& path, const FileReader& readFile) {
  const Result<std::string> bytes = readFile(path);
  if (!bytes) return std::nullopt;
  Result<Zone> zone = parseTzif(*bytes);
  if (!zone) return std::nullopt;
  return std::move(*zone);
}

}  // namespace

Zone settleLocalZone(std::optional<std::string_view> tz, const std::string& localtimePath,
                     std::span<const std::string> directories, const FileReader& readFile) {
  // An unset TZ, unlike an empty one, means the localtime file; a missing or malformed one gives
  // UTC.
  if (!tz) return readZone(localtimePath, readFile).value_or(Zone::utc());
  if (tz->empty() || *tz == "UTC") return Zone::utc();
  // The directories are tried in the given order, and the first file that both reads and parses
  // wins.
  for (const std::string& directory : directories) {
    if (auto zone = readZone(directory + std::string(*tz), readFile)) return std::move(*zone);
  }
  return Zone::utc();
}

Result<std::string> readZoneFile(const std::string& path) {
  return readGuardedFile(path, kMaxZoneFileSize);
}

const Zone& localZone() {
  // The static is set up at the first call only, so later changes to TZ or to the files go unseen
  // for the rest of the run.
  static const Zone zone = [] {
    const std::array<std::string, 3> directories = {
        "/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/"};
    const char* tz = std::getenv("TZ");
    return settleLocalZone(tz ? std::optional<std::string_view>(tz) : std::nullopt,
                           "/etc/localtime", directories, readZoneFile);
  }();
  return zone;
}

}  // namespace dutylamp
