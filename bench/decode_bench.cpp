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

// Adds up the bytes of the texts it takes, so that each is looked at.
struct Counted final : OncallAdminsSink {
  std::size_t bytes = 0;
  void take(const OncallAdmins& admin) override {
    bytes += admin.Email.size() + admin.Last_active.size();
  }
};

// Validation of the whole document plus the entries, as the check reads
// a body: in pieces as they arrive, each entry handed out as it completes.
void dutylampRead(benchmark::State& state) {
  const std::string& body = roster(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Oncall reader;
    Counted records;
    for (std::size_t at = 0; at < body.size(); at += kPieceBytes) {
      reader.read(std::string_view(body).substr(at, kPieceBytes), records);
    }
    if (!reader.finish()) {
      state.SkipWithError("the roster did not read");
      break;
    }
    benchmark::DoNotOptimize(records.bytes);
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

BENCHMARK(dutylampRead)->Apply(rosterSizes);
BENCHMARK(nlohmannParse)->Apply(rosterSizes);
BENCHMARK(rapidjsonParse)->Apply(rosterSizes);
BENCHMARK(simdjsonOnDemand)->Apply(rosterSizes);
BENCHMARK(memchrFloor)->Apply(rosterSizes);

}  // namespace
}  // namespace dutylamp::bench
