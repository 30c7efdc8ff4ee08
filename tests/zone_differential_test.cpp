// Our zone reader against glibc's localtime_r over every zone file of the
// machine: the reason to trust the reader with the host's zone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dutylamp/local_zone.hpp"
#include "dutylamp/tzif.hpp"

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

// Instants to compare: a spread from 1900 to 2100, and each transition in
// that span and the second before it.
std::vector<std::int64_t> instantsFor(const Zone& zone) {
  std::vector<std::int64_t> instants;
  for (std::int64_t at = k1900; at < k2100; at += kStep) instants.push_back(at);
  for (const std::int64_t at : zone.transitionTimes()) {
    if (at > k1900 && at < k2100) {
      instants.push_back(at - 1);
      instants.push_back(at);
    }
  }
  return instants;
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
    const auto transitions = zone->transitionTimes();
    for (const std::int64_t at : instantsFor(*zone)) {
      // Before the first transition (or with none) glibc takes the first
      // standard-time type and the RFC 8536 reading the first type: they
      // are compared only where the two rules pick the same type.
      if ((transitions.empty() || at < transitions.front()) && zone->types().front().isDst) {
        ++skippedBeforeFirst;
        continue;
      }
      const std::time_t t = at;
      std::tm local{};
      ASSERT_NE(::localtime_r(&t, &local), nullptr);
      const LocalTimeType& ours = zone->localTypeAt(at);
      ASSERT_EQ(ours.abbreviation, local.tm_zone) << "at " << at;
      ASSERT_EQ(ours.utcOffset, local.tm_gmtoff) << "at " << at;
      ASSERT_EQ(ours.isDst, local.tm_isdst > 0) << "at " << at;
      ++instantsCompared;
    }
  }
  ASSERT_GT(files, 0u) << "no zone files under /usr/share/zoneinfo; is tzdata installed?";
  std::printf("compared %zu zone files at %zu instants (%zu skipped before a DST first type)\n",
              files, instantsCompared, skippedBeforeFirst);
}

}  // namespace
}  // namespace dutylamp
