// Settling the host's zone from TZ, /etc/localtime and the zoneinfo
// directories. A zone that cannot be read is never an error: the check
// then reads times as UTC, as the host's C library would.
#include "dutylamp/staleness/local_zone.hpp"

#include <array>
#include <string>
#include <utility>

#include "dutylamp/staleness/tzif.hpp"

namespace dutylamp {
namespace {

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
  if (!tz) return readZone(localtimePath, readFile).value_or(Zone::utc());
  if (tz->empty() || *tz == "UTC") return Zone::utc();
  for (const std::string& directory : directories) {
    if (auto zone = readZone(directory + std::string(*tz), readFile)) return std::move(*zone);
  }
  return Zone::utc();
}

Result<std::string> readZoneFile(const std::string& path) {
  return readGuardedFile(path, kMaxZoneFileSize);
}

Zone localZone(const Environment& environment) {
  const std::array<std::string, 3> directories = {
      "/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/"};
  return settleLocalZone(environment.find("TZ"), "/etc/localtime", directories, readZoneFile);
}

}  // namespace dutylamp
