// The check run: settings -> exchange -> roster, judged as it arrives ->
// verdict, with performance data when asked for. Every path ends the
// process with 0, 2 or 3 after exactly one report, written to standard
// output.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/out_of_memory.hpp"
#include "dutylamp/base/performance_data.hpp"
#include "dutylamp/base/quote.hpp"
#include "dutylamp/base/report.hpp"
#include "dutylamp/exchange/exchange.hpp"
#include "dutylamp/roster/oncall.hpp"
#include "dutylamp/roster/roster.hpp"
#include "dutylamp/staleness/staleness.hpp"
#include "dutylamp/staleness/verdict.hpp"

namespace dutylamp {
namespace {

// Each entry judged as soon as the roster completes it, then dropped.
class Judged final : public OncallAdminsSink {
 public:
  explicit Judged(StalenessRule& rule) noexcept : rule_(&rule) {}
  void take(const OncallAdmins& admin) override { rule_->judge(admin); }

 private:
  StalenessRule* rule_;
};

// The body as it arrives: each piece read into the roster in the
// exchange's thread, the entries it completes judged on the spot.
class JudgedAsItArrives final : public BodySink {
 public:
  JudgedAsItArrives(Oncall& roster, StalenessRule& rule) noexcept
      : roster_(&roster), judged_(rule) {}
  void take(std::string_view piece) override {
    bytes_ += piece.size();
    roster_->read(piece, judged_);
  }
  // The body's bytes so far, as decoded.
  [[nodiscard]] std::uint64_t bytes() const noexcept { return bytes_; }

 private:
  Oncall* roster_;
  Judged judged_;
  std::uint64_t bytes_ = 0;
};

[[noreturn]] void run() {
  const auto start = std::chrono::steady_clock::now();
  const Environment environment = Environment::fromProcess();
  const Result<bool> withPerformanceData = readPerformanceDataSetting(environment);
  if (!withPerformanceData) failUnknown(withPerformanceData.error());
  const Result<std::int64_t> staleAfter = readStaleAfterSetting(environment);
  if (!staleAfter) failUnknown(staleAfter.error());
  Oncall roster;
  StalenessRule rule = StalenessRule::forHost(environment, *staleAfter);
  JudgedAsItArrives judged(roster, rule);
  fetchRoster(environment, judged);
  getLists(roster);
  const StaleMinutes stale = findStaleAdmins(rule);
  std::string numbers;
  if (*withPerformanceData) {
    numbers = formatPerformanceData({rule.entriesJudged(), stale.size(), rule.oldestMinutes(),
                                     std::chrono::steady_clock::now() - start, judged.bytes()},
                                    *staleAfter);
  }
  if (stale.empty()) report(allUpToDateReport(numbers), ExitStatus::kOk);
  // Its memory is taken before the first line is written: running out of
  // it here ends in one UNKNOWN line, not half a verdict.
  StaleReport lines(stale, numbers);
  report(lines, ExitStatus::kCritical);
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
      // Whatever the description quotes stays on the line, report-safe.
      dutylamp::failUnknown("unexpected failure: " + dutylamp::reportSafe(error.what()));
    } catch (...) {
      dutylamp::failUnknown("unexpected failure");
    }
  } catch (...) {
    dutylamp::failUnknown("unexpected failure");
  }
}
