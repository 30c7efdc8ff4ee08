// The exchange stage's entry: settings, proxies, the transport, the request
// chain and the status line, each failure ending the run with its line.
#include "dutylamp/exchange/exchange.hpp"

#include <string>

#include "dutylamp/base/quote.hpp"
#include "dutylamp/base/report.hpp"
#include "dutylamp/exchange/ca_file.hpp"
#include "dutylamp/exchange/curl_transport.hpp"
#include "dutylamp/exchange/fetch.hpp"
#include "dutylamp/exchange/proxy.hpp"
#include "dutylamp/exchange/settings.hpp"

namespace dutylamp {

void fetchRoster(const Environment& environment, BodySink& body) {
  const auto settings = loadSettings(environment, readPasswordFile);
  if (!settings) failUnknown(settings.error());
  const ProxySettings proxies = readProxySettings(environment);

  auto transport = makeCurlTransport(settings->caBundle, whatIsTrusted(settings->caFile));
  if (!transport) failUnknown(transport.error());
  const auto response = fetch(**transport, *settings, proxies, body);
  if (!response) failUnknown(response.error());
  if (response->status != 200) {
    // The misspelt tag is the line schedulers and their filters already know.
    // The reason phrase is the server's and may hold a tab or a '|'; the
    // endpoint is made report-safe too, though the settings admit neither.
    report("UNKNWON: dutylamp is unable to fetch json from '" + reportSafe(settings->endpoint) +
               "': " + reportSafe(response->statusText) + "\n",
           ExitStatus::kUnknown);
  }
}

}  // namespace dutylamp
