// The check run: settings, the exchange with the roster service, the
// roster, the staleness rule and the verdict. Every path ends the process
// with 0, 2 or 3 after exactly one report, written to standard output.
#include <charconv>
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
    writeLine("UNKNWON: dutylamp is unable to fetch json from '" + settings->endpoint +
              "': " + response->statusText);
    finish(ExitStatus::kUnknown);
  }

  const Roster roster = getLists(response->body.view());
  const StaleMinutes stale = findStaleAdmins(roster.admins, environment);
  if (stale.empty()) {
    // Says 30 minutes whatever the threshold: the text is what operators grep for.
    writeLine("All the admins has updated the xmpp link within last 30 minutes");
    finish(ExitStatus::kOk);
  }
  // Every line is built before the first is written: running out of
  // memory here must end in one UNKNOWN line, not half a verdict.
  constexpr std::string_view kMiddle = " has not updated the xmpp link within last ";
  constexpr std::string_view kEnd = " minutes\n";
  constexpr std::size_t kMostDigits = 20;  // "-9223372036854775808"
  std::size_t size = 0;
  for (const auto& entry : stale) {
    size += entry.first.size() + kMiddle.size() + kMostDigits + kEnd.size();
  }
  std::string report;
  report.reserve(size);
  for (const auto& entry : stale) {
    char digits[kMostDigits];
    const char* end = std::to_chars(digits, digits + kMostDigits, entry.second).ptr;
    report.append(entry.first).append(kMiddle).append(std::string_view(digits, end)).append(kEnd);
  }
  writeLines(report);
  finish(ExitStatus::kCritical);
}

}  // namespace
}  // namespace dutylamp

int main() {
  // A scheduler that stops reading must not kill us before the exit status.
  std::signal(SIGPIPE, SIG_IGN);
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
