// Roster sizes and the cache of generated documents.
#include "bench_rosters.hpp"

#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <map>
#include <utility>

#include "sample_roster.hpp"

namespace dutylamp::bench {
namespace {

[[nodiscard]] bool smoke() {
  static const bool isSmoke = std::getenv("DUTYLAMP_BENCH_SMOKE") != nullptr;
  return isSmoke;
}

// Every reader gets a warm heap in its steady state, whatever ran before
// it: without this, glibc returns large blocks to the system after each
// iteration or not depending on the sizes freed earlier in the process,
// and RapidJSON measured 100 or 700 MB/s on the same bytes depending on
// the benchmark order. The check's own large blocks bypass malloc (fresh
// huge pages, as in a real run), so this favours the peers only.
[[maybe_unused]] const bool kWarmHeap = [] {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

constexpr std::int64_t kSizes[] = {100, 10'000, 500'000};
constexpr std::int64_t kStaleShares[] = {0, 10, 100};

}  // namespace

std::int64_t rosterNow() {
  static const std::int64_t now = ::time(nullptr);
  return now;
}

const std::string& roster(std::size_t entries, unsigned stalePercent) {
  static std::map<std::pair<std::size_t, unsigned>, std::string> made;
  auto [at, fresh] = made.try_emplace({entries, stalePercent});
  if (fresh) at->second = makeRoster(entries, stalePercent, rosterNow());
  return at->second;
}

void rosterSizes(benchmark::internal::Benchmark* b) {
  b->ArgName("entries");
  if (smoke()) {
    b->Arg(kSizes[0])->Iterations(1);
    return;
  }
  for (const std::int64_t size : kSizes) b->Arg(size);
}

void noSizes(benchmark::internal::Benchmark* b) {
  if (smoke()) b->Iterations(1);
}

void rosterSizesAndStaleShares(benchmark::internal::Benchmark* b) {
  b->ArgNames({"entries", "stale%"});
  if (smoke()) {
    b->Args({kSizes[0], kStaleShares[1]})->Iterations(1);
    return;
  }
  for (const std::int64_t size : kSizes) {
    for (const std::int64_t share : kStaleShares) b->Args({size, share});
  }
}

}  // namespace dutylamp::bench
