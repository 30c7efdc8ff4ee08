// The generated rosters every benchmark reads, and the sizes they run at:
// 100, 10,000 and 500,000 entries (about 19 KB, 2 MB and 100 MB), or in
// smoke mode (DUTYLAMP_BENCH_SMOKE set) only the smallest, once.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dutylamp::bench {

// The pieces a body is read in, as the check's receive buffer hands them
// over.
inline constexpr std::size_t kPieceBytes = 512 * 1024;

// The moment the rosters are made relative to, taken once per run so that
// every benchmark sees the same bytes.
[[nodiscard]] std::int64_t rosterNow();

// The roster of `entries` entries with `stalePercent` of them stale, made
// at the first request and kept for the run. Never fails.
[[nodiscard]] const std::string& roster(std::size_t entries, unsigned stalePercent = 10);

// Adds one argument per roster size to `b` (in smoke mode the smallest
// only, with a single iteration).
void rosterSizes(benchmark::internal::Benchmark* b);

// For a benchmark without a roster: in smoke mode a single iteration.
void noSizes(benchmark::internal::Benchmark* b);

// As rosterSizes, crossed with the shares of stale entries 0, 10 and 100 %.
void rosterSizesAndStaleShares(benchmark::internal::Benchmark* b);

}  // namespace dutylamp::bench
