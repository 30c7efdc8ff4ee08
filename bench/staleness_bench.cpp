// The staleness rule per entry (timestamp reading, CEST resolution, the
// clock, the age, the verdict map) on the entries of generated rosters,
// read beforehand, with the host zone of a Central European machine. The
// clock read and the timestamp reader are also measured alone, to show
// where the time goes, and the verdict's memory beside its time.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>
#include <time.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_rosters.hpp"
#include "dutylamp/staleness/local_zone.hpp"
#include "dutylamp/staleness/posix_tz.hpp"
#include "dutylamp/staleness/staleness.hpp"
#include "dutylamp/staleness/timestamp.hpp"
#include "dutylamp/staleness/tzif.hpp"
#include "dutylamp/staleness/verdict.hpp"

namespace dutylamp::bench {
namespace {

[[nodiscard]] WallTime readRealtime() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return {now.tv_sec, now.tv_nsec};
}

// Europe/Berlin from the machine's zone files, or nothing without tzdata.
[[nodiscard]] const std::optional<Zone>& berlin() {
  static const std::optional<Zone> zone = []() -> std::optional<Zone> {
    const auto bytes = readZoneFile("/usr/share/zoneinfo/Europe/Berlin");
    if (!bytes) return std::nullopt;
    auto parsed = parseTzif(*bytes);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
  }();
  return zone;
}

// A zone built to make CEST costly: `count` types, all named CEST at
// offsets of their own, none ever in effect (UTC by the rule throughout), so
// every reading tries every candidate.
[[nodiscard]] Zone manyCestTypes(std::size_t count) {
  std::vector<LocalTimeType> types;
  for (std::size_t i = 0; i < count; ++i) {
    types.push_back({static_cast<std::int32_t>(7200 + i), "CEST"});
  }
  auto rule = parsePosixTz("UTC0");
  return Zone::fromParts(std::move(types), {}, {}, std::move(*rule));
}

// The two texts of an entry the rule reads, decoded.
struct Record {
  std::string email;
  std::string lastActive;
};

// The entries of the roster of `entries` entries, `stalePercent` % stale,
// decoded once (by a peer reader, so that the rule is measured without
// the check's own reading); empty when the body is no roster.
[[nodiscard]] const std::vector<Record>& recordsOf(std::size_t entries, unsigned stalePercent) {
  static std::map<std::pair<std::size_t, unsigned>, std::vector<Record>> made;
  auto [at, fresh] = made.try_emplace({entries, stalePercent});
  if (!fresh) return at->second;
  const simdjson::padded_string padded(roster(entries, stalePercent));
  simdjson::ondemand::parser parser;
  auto document = parser.iterate(padded);
  for (auto entry : document.get_array()) {
    std::string_view email, lastActive;
    if (entry["email"].get_string().get(email) ||
        entry["last_active"].get_string().get(lastActive)) {
      at->second.clear();
      break;
    }
    at->second.push_back({std::string(email), std::string(lastActive)});
  }
  return at->second;
}

// Each record, as the roster hands an entry on (any member besides these
// two empty), to `rule`.
void judgeAll(StalenessRule& rule, const std::vector<Record>& records) {
  OncallAdmins entry{};
  for (const Record& record : records) {
    entry.Email = record.email;
    entry.Last_active = record.lastActive;
    rule.judge(entry);
  }
}

void setPerEntry(benchmark::State& state, std::size_t entries) {
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(entries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The rule per entry on a roster of range(0) entries, range(1) % stale,
// the rule made by `makeRule` for each pass: as the host has it, or with a
// fixed moment to show the rule's cost without the clock read.
template <class MakeRule>
void judge(benchmark::State& state, MakeRule makeRule) {
  if (!berlin()) {
    state.SkipWithError("no /usr/share/zoneinfo/Europe/Berlin");
    return;
  }
  const std::vector<Record>& records =
      recordsOf(static_cast<std::size_t>(state.range(0)), static_cast<unsigned>(state.range(1)));
  if (records.empty()) {
    state.SkipWithError("the roster did not read");
    return;
  }
  for (auto _ : state) {
    StalenessRule rule = makeRule();
    judgeAll(rule, records);
    auto stale = rule.verdict();
    if (!stale) {
      state.SkipWithError(stale.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(stale->begin());
  }
  setPerEntry(state, records.size());
}

// The rule as the check makes it, in a Central European zone.
void staleRule(benchmark::State& state) {
  const Environment berlinHost(Environment::Variables{{"TZ", "Europe/Berlin"}});
  judge(state, [&] { return StalenessRule::forHost(berlinHost, staleAfterMinutes); });
}

void staleRuleFixedClock(benchmark::State& state) {
  const WallTime now{rosterNow(), 0};
  judge(state,
        [now] { return StalenessRule(*berlin(), staleAfterMinutes, [now] { return now; }); });
}

// The verdict on `records` at the moment the rosters were made.
[[nodiscard]] std::optional<StaleMinutes> verdictOn(benchmark::State& state,
                                                    const std::vector<Record>& records) {
  if (!berlin()) {
    state.SkipWithError("no /usr/share/zoneinfo/Europe/Berlin");
    return std::nullopt;
  }
  if (records.empty()) {
    state.SkipWithError("the roster did not read");
    return std::nullopt;
  }
  const WallTime now{rosterNow(), 0};
  StalenessRule rule(*berlin(), staleAfterMinutes, [now] { return now; });
  judgeAll(rule, records);
  auto stale = rule.verdict();
  if (!stale) {
    state.SkipWithError(stale.error().c_str());
    return std::nullopt;
  }
  return std::move(*stale);
}

// The CRITICAL report formed from the verdict on a roster whose entries
// are all stale, batch by batch: the text of one line per entry.
void staleReportBuild(benchmark::State& state) {
  const std::optional<StaleMinutes> stale =
      verdictOn(state, recordsOf(static_cast<std::size_t>(state.range(0)), 100));
  if (!stale) return;
  for (auto _ : state) {
    StaleReport report(*stale, {});
    for (std::string_view batch = report.next(); !batch.empty(); batch = report.next()) {
      benchmark::DoNotOptimize(batch.data());
    }
  }
  setPerEntry(state, stale->size());
}

// The heap the verdict holds once every entry of a roster with 10 % stale
// is judged (at 500,000 entries, 50,000 addresses), and what its report
// adds as it goes out: the rule's part of a run's memory at its peak.
void verdictMemory(benchmark::State& state) {
  const std::vector<Record>& records = recordsOf(static_cast<std::size_t>(state.range(0)), 10);
  static_cast<void>(berlin());
  for (auto _ : state) {
    const std::size_t before = ::mallinfo2().uordblks;
    const std::optional<StaleMinutes> stale = verdictOn(state, records);
    if (!stale) return;
    const std::size_t verdict = ::mallinfo2().uordblks - before;
    const std::size_t beforeReport = ::mallinfo2().uordblks;
    const StaleReport report(*stale, {});
    state.counters["stale"] = static_cast<double>(stale->size());
    state.counters["verdict_bytes"] = static_cast<double>(verdict);
    state.counters["report_bytes"] = static_cast<double>(::mallinfo2().uordblks - beforeReport);
  }
}

// The wall-clock read alone, which the rule makes once per entry.
void clockRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readRealtime());
}

// The timestamp reader alone, on every entry's Last_active + " CEST".
void timestampRead(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const Record& record : recordsOf(static_cast<std::size_t>(state.range(0)), 10)) {
    texts.push_back(record.lastActive + " CEST");
  }
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(readTimestamp(text));
  }
  setPerEntry(state, texts.size());
}

// Working out the CEST candidates: 256 types, the most a zone file may
// hold, and 170,000, as many as fit a 1 MiB file, to show that setting up
// stays linear in the types.
void cestSetup(benchmark::State& state) {
  const Zone zone = manyCestTypes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CestResolver(zone));
}

// The rule per entry in the costliest zone a file may give: 256 CEST
// offsets, each tried for every reading.
void staleRuleManyCestTypes(benchmark::State& state) {
  const Zone zone = manyCestTypes(256);
  const std::vector<Record>& records = recordsOf(static_cast<std::size_t>(state.range(0)), 0);
  if (records.empty()) {
    state.SkipWithError("the roster did not read");
    return;
  }
  const WallTime now{rosterNow(), 0};
  for (auto _ : state) {
    StalenessRule rule(zone, staleAfterMinutes, [now] { return now; });
    judgeAll(rule, records);
    auto stale = rule.verdict();
    if (!stale) {
      state.SkipWithError(stale.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(stale->begin());
  }
  setPerEntry(state, records.size());
}

BENCHMARK(staleRule)->Apply(rosterSizesAndStaleShares);
BENCHMARK(staleRuleFixedClock)->Apply(rosterSizesAndStaleShares);
BENCHMARK(staleReportBuild)->Apply(rosterSizes);
BENCHMARK(verdictMemory)->Apply(rosterSizes)->Iterations(1);
BENCHMARK(clockRead)->Apply(noSizes);
BENCHMARK(timestampRead)->Apply(rosterSizes);
BENCHMARK(cestSetup)->ArgName("types")->Arg(256)->Arg(170'000)->Apply(noSizes);
BENCHMARK(staleRuleManyCestTypes)->Apply(rosterSizes);

}  // namespace
}  // namespace dutylamp::bench
