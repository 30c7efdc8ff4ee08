// The request chain.
#include "dutylamp/fetch.hpp"

#include <optional>

#include "dutylamp/base64.hpp"
#include "dutylamp/gzip.hpp"
#include "dutylamp/redirect.hpp"
#include "dutylamp/url.hpp"
#include "dutylamp/version.hpp"

namespace dutylamp {
namespace {

// Follows a GET through redirects. Each round picks a proxy route for the current URL, builds the
// headers and hands the request to the transport. It then either resolves the Location into the
// next URL or turns the final response into a FetchedResponse, gunzipping the body where that
// applies. Each error return goes through failed, so every message starts with "GET" and the URL
// without its userinfo. Authorization and Referer carry from one round to the next, and once
// credentials are dropped for a hop they stay dropped.
Error failed(std::string_view url, std::string_view cause) {
  return Error{"GET " + withoutUserinfo(url) + ": " + std::string(cause)};
}

// A null authorization leaves the header out. The headers ending in ':' with no value remove ones
// libcurl would add on its own. Proxy-Authorization goes in proxyHeaders, so only the proxy gets
// it.
Request buildRequest(const Url& url, const ProxyRoute& route, const std::string* authorization,
                     const std::optional<std::string>& referer) {
  Request request;
  request.url = url.text;
  request.proxy = route.url;
  request.headers.push_back(std::string("User-Agent: dutylamp/") + kVersion);
  if (authorization != nullptr) request.headers.push_back("Authorization: " + *authorization);
  request.headers.push_back("Accept-Encoding: gzip");
  if (referer) request.headers.push_back("Referer: " + *referer);
  request.headers.push_back("Accept:");
  request.headers.push_back("Proxy-Connection:");
  if (!route.authorization.empty()) {
    request.proxyHeaders.push_back("Proxy-Authorization: " + route.authorization);
  }
  request.proxyHeaders.push_back("Proxy-Connection:");
  return request;
}

}  // namespace

Result<FetchedResponse> fetch(Transport& transport, const Settings& settings,
                              const ProxySettings& proxies) {
  auto start = parseUrl(settings.endpoint);
  if (!start) return failed(settings.endpoint, start.error());
  Url url = std::move(*start);
  // Built once from the settings and reused on every hop that still keeps authorization.
  const std::string authorization = basicCredentials(settings.user, settings.password);
  bool sendAuthorization = true;
  std::optional<std::string> referer;

  // The loop ends only by returning; sent counts the requests made so far.
  for (int sent = 1;; ++sent) {
    // Chosen anew each round, since a redirect may move to another host or scheme.
    auto route = chooseProxy(proxies, url);
    if (!route) return failed(url.text, route.error());
    auto response = transport.perform(
        buildRequest(url, *route, sendAuthorization ? &authorization : nullptr, referer));
    if (!response) return failed(url.text, response.error());

    // A redirect status without a Location is treated as an error only when needsLocation requires
    // one; otherwise it falls through and is returned as the final response.
    if (isRedirect(response->status) && (response->location || needsLocation(response->status))) {
      if (!response->location) {
        return failed(url.text, "redirect " + response->statusText + " without a Location");
      }
      const std::string& location = *response->location;
      // Reaching kMaxRequests refuses the redirect instead of sending another request, which
      // bounds how many requests go out.
      if (sent == kMaxRequests) return failed(location, "stopped after 10 redirects");
      auto next = resolveLocation(url, location);
      if (!next) {
        return failed(url.text, "cannot follow the Location '" + withoutUserinfo(location) +
                                    "': " + next.error());
      }
      // Once keepsAuthorization refuses a hop, later hops never send credentials again, even back
      // to the first URL.
      sendAuthorization = sendAuthorization && keepsAuthorization(url, *next);
      referer = refererFor(url, *next);
      url = std::move(*next);
      continue;
    }

    FetchedResponse fetched;
    fetched.status = response->status;
    fetched.statusText = std::move(response->statusText);
    // Only a 200 body is inflated; other statuses keep their body as received, even when it is
    // gzip-encoded.
    if (response->gzip && response->status == 200) {
      auto decoded = gunzip(response->body.view());
      if (!decoded) return failed(url.text, decoded.error());
      response->body.clear();
      fetched.body = std::move(*decoded);
    } else {
      fetched.body = std::move(response->body);
    }
    return fetched;
  }
}

}  // namespace dutylamp
