// The check run: settings, the exchange with the roster service, the
// roster, the staleness rule and the verdict. Every path ends the process
// with 0, 2 or 3 after exactly one report, written to standard output.
#include <csignal>
#include <exception>
#include <new>
#include <string>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/report.hpp"
#include "dutylamp/exchange/curl_transport.hpp"
#include "dutylamp/exchange/fetch.hpp"
#include "dutylamp/exchange/proxy.hpp"
#include "dutylamp/exchange/settings.hpp"
#include "dutylamp/roster/roster.hpp"
#include "dutylamp/staleness/staleness.hpp"
#include "dutylamp/staleness/verdict.hpp"

namespace dutylamp {
namespace {

[[noreturn]] void run() {
  const Environment environment = Environment::fromProcess();
  const auto settings = loadSettings(environment, readPasswordFile);
  if (!settings) failUnknown(settings.error());
  const ProxySettings proxies = readProxySettings(environment);

  auto transport = makeCurlTransport(settings->caBundle);
  if (!transport) failUnknown(transport.error());
  auto response = fetch(**transport, *settings, proxies);
  if (!response) failUnknown(response.error());
  if (response->status != 200) {
    // The misspelt tag is the line schedulers and their filters already know.
    report("UNKNWON: dutylamp is unable to fetch json from '" + settings->endpoint +
               "': " + response->statusText + "\n",
           ExitStatus::kUnknown);
  }

  const Roster roster = getLists(response->body.view());
  const StaleMinutes stale = findStaleAdmins(roster.admins, environment);
  if (stale.empty()) report(kAllUpToDateLine, ExitStatus::kOk);
  // Built whole before the first line is written: running out of memory
  // here ends in one UNKNOWN line, not half a verdict.
  report(staleReport(stale), ExitStatus::kCritical);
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
    dutylamp::failUnknown("out of memory");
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
