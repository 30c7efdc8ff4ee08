// The check run: settings -> exchange -> roster, judged as it arrives ->
// verdict, with performance data when asked for. Every path ends the
// process with 0, 2 or 3 after exactly one report, written to standard
// output.
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/out_of_memory.hpp"
#include "dutylamp/base/performance_data.hpp"
#include "dutylamp/base/report.hpp"
#include "dutylamp/exchange/batch_sink.hpp"
#include "dutylamp/exchange/exchange.hpp"
#include "dutylamp/exchange/worker_sink.hpp"
#include "dutylamp/roster/oncall.hpp"
#include "dutylamp/roster/roster.hpp"
#include "dutylamp/staleness/staleness.hpp"
#include "dutylamp/staleness/verdict.hpp"

namespace dutylamp {
namespace {

// The body as it arrives: each piece read into the entries it completes,
// a batch, and those judged in the exchange's thread, batch after batch.
class JudgedAsItArrives final : public BatchSink {
 public:
  JudgedAsItArrives(RosterReader& roster, StalenessRule& rule)
      : BatchSink(kBatches), roster_(&roster), rule_(&rule) {}
  void read(std::string_view piece, std::size_t batch) override {
    bytes_ += piece.size();
    roster_->read(piece, batches_[batch]);
  }
  void use(std::size_t batch) override {
    for (const OncallAdmins& admin : batches_[batch]) rule_->judge(admin);
  }
  // The body's bytes so far, as decoded.
  [[nodiscard]] std::uint64_t bytes() const noexcept { return bytes_; }

 private:
  // One batch judged while the next is decoded and a third waits for the
  // exchange's thread, which judges only when it has control; each holds
  // a quarter of the worker's ring at most.
  static constexpr std::size_t kBatches = 3;

  RosterReader* roster_;
  StalenessRule* rule_;
  std::array<Oncall, kBatches> batches_;
  std::uint64_t bytes_ = 0;
};

[[noreturn]] void run() {
  const auto start = std::chrono::steady_clock::now();
  const Environment environment = Environment::fromProcess();
  const Result<bool> withPerformanceData = readPerformanceDataSetting(environment);
  if (!withPerformanceData) failUnknown(withPerformanceData.error());
  const Result<std::int64_t> staleAfter = readStaleAfterSetting(environment);
  if (!staleAfter) failUnknown(staleAfter.error());
  RosterReader roster;
  StalenessRule rule = StalenessRule::forHost(environment, *staleAfter);
  JudgedAsItArrives judged(roster, rule);
  // A large roster is decoded on a worker, while the next of it arrives
  // and the last of it is judged here.
  WorkerSink worker(judged);
  fetchRoster(environment, worker);
  getLists(roster);
  const StaleMinutes stale = findStaleAdmins(rule);
  std::string numbers;
  if (*withPerformanceData) {
    numbers = formatPerformanceData({rule.entriesJudged(), stale.size(), rule.oldestMinutes(),
                                     std::chrono::steady_clock::now() - start, judged.bytes()},
                                    *staleAfter);
  }
  if (stale.empty()) report(allUpToDateReport(numbers), ExitStatus::kOk);
  // Built whole before the first line is written: running out of memory
  // here ends in one UNKNOWN line, not half a verdict.
  report(staleReport(stale, numbers), ExitStatus::kCritical);
}

}  // namespace
}  // namespace dutylamp

int main() {
  // A scheduler that stops reading must not kill us before the exit
  // status, nor a file size limit halfway through the report: the report
  // writer sees EPIPE or EFBIG instead and ends the run as it should.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    dutylamp::run();
  } catch (const std::bad_alloc&) {
    dutylamp::failUnknown(dutylamp::kOutOfMemory);
  } catch (const std::exception& error) {
    try {
      dutylamp::failUnknown(std::string("unexpected failure: ") + error.what());
    } catch (...) {
      dutylamp::failUnknown("unexpected failure");
    }
  } catch (...) {
    dutylamp::failUnknown("unexpected failure");
  }
}
