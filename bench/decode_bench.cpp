// Decoding the roster beside peer JSON readers, all on the same generated
// bytes in one binary, in MB/s (bytes of body per second). A memchr scan
// for a byte that never occurs marks what just reading the body costs.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "bench_rosters.hpp"
#include "dutylamp/roster/roster.hpp"

namespace dutylamp::bench {
namespace {

void setBytes(benchmark::State& state, const std::string& body) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}

// Validation of the whole document plus the records, as getLists does it.
void dutylampDecode(benchmark::State& state) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto decoded = decodeRoster(body);
    if (!decoded || !decoded->has_value()) {
      state.SkipWithError("the roster did not decode");
      break;
    }
    benchmark::DoNotOptimize((*decoded)->admins.size());
  }
  setBytes(state, body);
}

// The same on the decoder's other roads, to show what each one buys: the
// flat records read whole with the word scan (as on a processor without
// SSE2), or every record token by token.
void dutylampDecodeWith(benchmark::State& state, RosterReading reading) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto decoded = decodeRoster(body, reading);
    if (!decoded || !decoded->has_value()) {
      state.SkipWithError("the roster did not decode");
      break;
    }
    benchmark::DoNotOptimize((*decoded)->admins.size());
  }
  setBytes(state, body);
}

// A full tree: the common choice for a small tool.
void nlohmannParse(benchmark::State& state) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json tree = nlohmann::json::parse(body, nullptr, false);
    if (tree.is_discarded()) {
      state.SkipWithError("nlohmann refused the roster");
      break;
    }
    benchmark::DoNotOptimize(tree.size());
  }
  setBytes(state, body);
}

// RapidJSON's DOM with its default flags (which do not validate UTF-8).
void rapidjsonParse(benchmark::State& state) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(body.data(), body.size());
    if (document.HasParseError()) {
      state.SkipWithError("RapidJSON refused the roster");
      break;
    }
    benchmark::DoNotOptimize(document.Size());
  }
  setBytes(state, body);
}

// On-demand iteration reading the two fields the check needs. It validates
// only what it visits, so it does less than the others. The padded copy is
// made once, outside the timing.
void simdjsonOnDemand(benchmark::State& state) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  const simdjson::padded_string padded(body);
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    std::size_t bytesRead = 0;
    auto document = parser.iterate(padded);
    for (auto entry : document.get_array()) {
      const std::string_view email = entry["email"].get_string();
      const std::string_view lastActive = entry["last_active"].get_string();
      bytesRead += email.size() + lastActive.size();
    }
    benchmark::DoNotOptimize(bytesRead);
  }
  setBytes(state, body);
}

// The floor: one pass over the bytes looking for a byte that is not there.
void memchrFloor(benchmark::State& state) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(body.data(), '\x01', body.size()));
  }
  setBytes(state, body);
}

BENCHMARK(dutylampDecode)->Apply(rosterSizes);
BENCHMARK_CAPTURE(dutylampDecodeWith, words, RosterReading{JsonScan::kWord, true})
    ->Apply(rosterSizes);
BENCHMARK_CAPTURE(dutylampDecodeWith, tokens, RosterReading{JsonScan::kBest, false})
    ->Apply(rosterSizes);
BENCHMARK(nlohmannParse)->Apply(rosterSizes);
BENCHMARK(rapidjsonParse)->Apply(rosterSizes);
BENCHMARK(simdjsonOnDemand)->Apply(rosterSizes);
BENCHMARK(memchrFloor)->Apply(rosterSizes);

}  // namespace
}  // namespace dutylamp::bench
