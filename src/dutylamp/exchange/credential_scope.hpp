// Which requests of one chain carry the service's credentials: the whole
// rule, so that no caller can keep one half of it and forget the other.
#pragma once

#include <string>

#include "dutylamp/exchange/url.hpp"

namespace dutylamp {

// The Authorization header along a request chain. The first request
// carries it. A follow-up carries it only while every step so far went to
// the same host and port, or on to a subdomain of the host's name (at any
// port; IP addresses have no subdomains); once dropped, it is never sent
// again in the chain. In a chain that started on https it never goes to an
// http URL: credentials sent to protect them in transit must not cross the
// network in clear later.
class CredentialScope {
 public:
  // For a chain whose first request goes to `start`.
  explicit CredentialScope(const Url& start);

  // Whether the request to the URL last given carries the credentials.
  [[nodiscard]] bool allows() const noexcept { return allowed_; }

  // Moves the chain on to the follow-up to `next`.
  void follow(const Url& next);

 private:
  std::string host_;  // of the URL last given
  unsigned port_;
  bool startedOnHttps_;
  bool allowed_ = true;
};

}  // namespace dutylamp
