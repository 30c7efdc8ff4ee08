// The staleness rule per entry (timestamp reading, CEST resolution, the
// clock, the age, the verdict map) on generated rosters read beforehand, with the
// host zone of a Central European machine. The clock read and the
// timestamp reader are also measured alone, to show where the time goes.
#include <benchmark/benchmark.h>
#include <time.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_rosters.hpp"
#include "dutylamp/roster/roster.hpp"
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

// The entries taken, in order, with texts of their own.
struct Kept final : OncallAdminsSink {
  std::vector<OncallAdmins> admins;
  std::deque<std::string> texts;  // grows without moving the texts
  void take(const OncallAdmins& admin) override {
    admins.push_back({.Email = texts.emplace_back(admin.Email),
                      .Last_active = texts.emplace_back(admin.Last_active)});
  }
  [[nodiscard]] std::size_t size() const noexcept { return admins.size(); }
};

// Judges each entry it takes.
struct Judged final : OncallAdminsSink {
  StalenessRule* rule;
  explicit Judged(StalenessRule& judging) noexcept : rule(&judging) {}
  void take(const OncallAdmins& admin) override { rule->judge(admin); }
};

void judgeAll(StalenessRule& rule, const Kept& kept) {
  for (const OncallAdmins& admin : kept.admins) rule.judge(admin);
}

// Every entry of `body`, read once: the rule is measured without the
// reading. Null when the body is no roster.
[[nodiscard]] std::unique_ptr<Kept> recordsOf(const std::string& body) {
  auto all = std::make_unique<Kept>();
  Oncall reader;
  for (std::size_t at = 0; at < body.size(); at += kPieceBytes) {
    reader.read(std::string_view(body).substr(at, kPieceBytes), *all);
  }
  if (!reader.finish()) return nullptr;
  return all;
}

void setPerEntry(benchmark::State& state, std::size_t entries) {
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(entries),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The rule per entry on a roster of range(0) entries, range(1) % stale,
// the rule made by `makeRule` for each pass: with the host's clock, or with
// a fixed moment to show the rule's cost without the clock read.
template <class MakeRule>
void judge(benchmark::State& state, MakeRule makeRule) {
  if (!berlin()) {
    state.SkipWithError("no /usr/share/zoneinfo/Europe/Berlin");
    return;
  }
  const std::string& body =
      roster(static_cast<std::size_t>(state.range(0)), static_cast<unsigned>(state.range(1)));
  const std::unique_ptr<Kept> admins = recordsOf(body);
  if (!admins) {
    state.SkipWithError("the roster did not read");
    return;
  }
  for (auto _ : state) {
    StalenessRule rule = makeRule();
    judgeAll(rule, *admins);
    auto stale = rule.verdict();
    if (!stale) {
      state.SkipWithError(stale.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(stale->begin());
  }
  setPerEntry(state, admins->size());
}

void staleRule(benchmark::State& state) {
  judge(state, [] { return StalenessRule(*berlin()); });
}

void staleRuleFixedClock(benchmark::State& state) {
  const WallTime now{rosterNow(), 0};
  judge(state, [now] { return StalenessRule(*berlin(), [now] { return now; }); });
}

// The rule on the entries of one piece of the body, judged again and
// again by the same rule, with the host's clock or a fixed one: its cost
// where the check runs it, right after the piece was read, the records and
// their texts still in the cache. No entry is stale, so the verdict stays
// empty however often they are judged.
template <class MakeRule>
void judgeOnePiece(benchmark::State& state, MakeRule makeRule) {
  if (!berlin()) {
    state.SkipWithError("no /usr/share/zoneinfo/Europe/Berlin");
    return;
  }
  const std::string& body = roster(10'000, 0);
  Oncall reader;
  Kept piece;
  reader.read(std::string_view(body).substr(0, kPieceBytes), piece);
  StalenessRule rule = makeRule();
  for (auto _ : state) judgeAll(rule, piece);
  if (rule.oldestMinutes() > staleAfterMinutes) state.SkipWithError("an entry was stale");
  setPerEntry(state, piece.size());
}

void staleRuleOnePiece(benchmark::State& state) {
  judgeOnePiece(state, [] { return StalenessRule(*berlin()); });
}

void staleRuleOnePieceFixedClock(benchmark::State& state) {
  const WallTime now{rosterNow(), 0};
  judgeOnePiece(state, [now] { return StalenessRule(*berlin(), [now] { return now; }); });
}

// The CRITICAL report built from the verdict on a roster whose entries are
// all stale: the text of one line per entry.
void staleReportBuild(benchmark::State& state) {
  if (!berlin()) {
    state.SkipWithError("no /usr/share/zoneinfo/Europe/Berlin");
    return;
  }
  const std::unique_ptr<Kept> admins =
      recordsOf(roster(static_cast<std::size_t>(state.range(0)), 100));
  if (!admins) {
    state.SkipWithError("the roster did not read");
    return;
  }
  const WallTime now{rosterNow(), 0};
  StalenessRule rule(*berlin(), [now] { return now; });
  judgeAll(rule, *admins);
  auto stale = rule.verdict();
  if (!stale) {
    state.SkipWithError(stale.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(staleReport(*stale).data());
  setPerEntry(state, stale->size());
}

// The check's road without the transport: the body read piece by piece,
// each entry judged as it completes with the host's clock, and the
// CRITICAL report built from the verdict. Set beside the same roster with
// no stale entry, it shows what stale entries cost the whole check.
void judgedAsItArrives(benchmark::State& state) {
  if (!berlin()) {
    state.SkipWithError("no /usr/share/zoneinfo/Europe/Berlin");
    return;
  }
  const std::string& body =
      roster(static_cast<std::size_t>(state.range(0)), static_cast<unsigned>(state.range(1)));
  std::size_t entries = 0;
  for (auto _ : state) {
    Oncall reader;
    StalenessRule rule(*berlin());
    Judged judged(rule);
    for (std::size_t at = 0; at < body.size(); at += kPieceBytes) {
      reader.read(std::string_view(body).substr(at, kPieceBytes), judged);
    }
    auto stale = rule.verdict();
    if (!reader.finish() || !stale) {
      state.SkipWithError("the roster did not read");
      break;
    }
    if (!stale->empty()) benchmark::DoNotOptimize(staleReport(*stale).data());
    entries = rule.entriesJudged();
  }
  setPerEntry(state, entries);
}

// The wall-clock read alone, which the rule makes once per entry.
void clockRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readRealtime());
}

// The full timestamp reader alone, on every entry's Last_active + " CEST".
void timestampRead(benchmark::State& state) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  const std::unique_ptr<Kept> admins = recordsOf(body);
  if (!admins) {
    state.SkipWithError("the roster did not read");
    return;
  }
  std::vector<std::string> texts;
  for (const OncallAdmins& admin : admins->admins) {
    texts.push_back(std::string(admin.Last_active) + " CEST");
  }
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(readTimestamp(text));
  }
  setPerEntry(state, texts.size());
}

// The road the rule takes: the service's own form read in place, the date
// remembered from the entry before, the rest (fractions here) formed with
// " CEST" and read in full.
void lastActiveRead(benchmark::State& state) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  const std::unique_ptr<Kept> admins = recordsOf(body);
  if (!admins) {
    state.SkipWithError("the roster did not read");
    return;
  }
  LastActiveReader reader;
  for (auto _ : state) {
    for (const OncallAdmins& admin : admins->admins) {
      benchmark::DoNotOptimize(reader.read(admin.Last_active));
    }
  }
  setPerEntry(state, admins->size());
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
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)), 0);
  const std::unique_ptr<Kept> admins = recordsOf(body);
  if (!admins) {
    state.SkipWithError("the roster did not read");
    return;
  }
  const WallTime now{rosterNow(), 0};
  for (auto _ : state) {
    StalenessRule rule(zone, [now] { return now; });
    judgeAll(rule, *admins);
    auto stale = rule.verdict();
    if (!stale) {
      state.SkipWithError(stale.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(stale->begin());
  }
  setPerEntry(state, admins->size());
}

BENCHMARK(staleRule)->Apply(rosterSizesAndStaleShares);
BENCHMARK(staleRuleFixedClock)->Apply(rosterSizesAndStaleShares);
BENCHMARK(staleRuleOnePiece)->Apply(noSizes);
BENCHMARK(staleRuleOnePieceFixedClock)->Apply(noSizes);
BENCHMARK(staleReportBuild)->Apply(rosterSizes);
BENCHMARK(judgedAsItArrives)->Apply(rosterSizesAndStaleShares);
BENCHMARK(clockRead)->Apply(noSizes);
BENCHMARK(timestampRead)->Apply(rosterSizes);
BENCHMARK(lastActiveRead)->Apply(rosterSizes);
BENCHMARK(cestSetup)->ArgName("types")->Arg(256)->Arg(170'000)->Apply(noSizes);
BENCHMARK(staleRuleManyCestTypes)->Apply(rosterSizes);

}  // namespace
}  // namespace dutylamp::bench
