// Our zone reader against glibc's localtime_r over every zone file of the
// machine: the reason to trust the reader with the host's zone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dutylamp/staleness/local_zone.hpp"
#include "dutylamp/staleness/tzif.hpp"

namespace dutylamp {
namespace {

constexpr std::int64_t k1900 = -2208988800;  // 1900-01-01 00:00 UTC
constexpr std::int64_t k2100 = 4102444800;   // 2100-01-01 00:00 UTC
// About 46 days and an odd number of seconds, so the instants wander
// through times of day and days of the week over the two centuries.
constexpr std::int64_t kStep = 3'999'997;

// Restores TZ when the test ends, so later tests see the environment as it was.
class TzGuard {
 public:
  TzGuard() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~TzGuard() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TzGuard(const TzGuard&) = delete;
  TzGuard& operator=(const TzGuard&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Instants to compare: a spread from 1900 to 2100, and each time in that
// span the file's bytes can name, with the second before it. A time is read
// as a big-endian number at every offset of the file, 64 bits wide from
// version 2 on (that block repeats every transition) and 32 bits in a
// version 1 file: the transition times are among them, wherever the layout
// puts them, and are found without the reader under test.
std::vector<std::int64_t> instantsFor(std::string_view bytes) {
  std::vector<std::int64_t> instants;
  for (std::int64_t at = k1900; at < k2100; at += kStep) instants.push_back(at);
  const std::size_t width = bytes[4] == '\0' ? 4 : 8;
  for (std::size_t offset = 0; offset + width <= bytes.size(); ++offset) {
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < width; ++i) {
      raw = (raw << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    const std::int64_t at =
        width == 4 ? std::int64_t{static_cast<std::int32_t>(raw)} : static_cast<std::int64_t>(raw);
    if (at > k1900 && at < k2100) instants.insert(instants.end(), {at - 1, at});
  }
  return instants;
}

// glibc's reading of an instant in the zone TZ names, the parts compared.
// The abbreviation is glibc's, kept until TZ changes.
struct GlibcReading {
  std::string_view abbreviation;
  long utcOffset = 0;
  bool operator==(const GlibcReading&) const = default;
};

std::optional<GlibcReading> glibcAt(std::int64_t at) {
  const std::time_t t = at;
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return std::nullopt;
  return GlibcReading{local.tm_zone, local.tm_gmtoff};
}

TEST(ZoneDifferential, AgreesWithGlibcOnEveryZoneFile) {
  const TzGuard guard;
  std::size_t files = 0;
  std::size_t instantsCompared = 0;
  std::size_t skippedBeforeFirst = 0;
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator("/usr/share/zoneinfo")) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const Result<std::string> bytes = readZoneFile(path);
    if (!bytes || bytes->compare(0, 4, "TZif") != 0) continue;  // tables, leap lists
    SCOPED_TRACE(path);
    const Result<Zone> zone = parseTzif(*bytes);
    ASSERT_TRUE(zone.has_value()) << zone.error();
    ++files;

    ::setenv("TZ", path.c_str(), 1);
    ::tzset();
    // Before the first transition glibc takes the first standard-time type,
    // where RFC 8536 (and we) take the first type: the rules differ in a zone
    // that begins in daylight saving time. Both readings at the earliest
    // instant glibc can express are the rules' choices there; where they
    // differ, instants that show both choices are the rules' difference.
    constexpr std::int64_t kEarliest = -(std::int64_t{1} << 55);  // some 10^9 years ago
    const LocalTimeType& oursBefore = zone->localTypeAt(kEarliest);
    const std::optional<GlibcReading> glibcBefore = glibcAt(kEarliest);
    ASSERT_TRUE(glibcBefore.has_value());
    const bool rulesDiffer =
        *glibcBefore != GlibcReading{oursBefore.abbreviation, oursBefore.utcOffset};
    for (const std::int64_t at : instantsFor(*bytes)) {
      const std::optional<GlibcReading> glibc = glibcAt(at);
      ASSERT_TRUE(glibc.has_value()) << "at " << at;
      const LocalTimeType& ours = zone->localTypeAt(at);
      if (rulesDiffer && &ours == &oursBefore && *glibc == *glibcBefore) {
        ++skippedBeforeFirst;
        continue;
      }
      ASSERT_EQ(ours.abbreviation, glibc->abbreviation) << "at " << at;
      ASSERT_EQ(ours.utcOffset, glibc->utcOffset) << "at " << at;
      ++instantsCompared;
    }
  }
  ASSERT_GT(files, 0u) << "no zone files under /usr/share/zoneinfo; is tzdata installed?";
  std::printf("compared %zu zone files at %zu instants (%zu skipped before a DST first type)\n",
              files, instantsCompared, skippedBeforeFirst);
}

}  // namespace
}  // namespace dutylamp
