// The proxy's answer to CONNECT, as libcurl hands its lines over before
// the tunnel is ready for the request. It is read as a response head is,
// and judged at its blank line: a refusal ends the transfer there, for
// libcurl would otherwise read, and wait for, the body of the refusal.
#pragma once

#include <string>
#include <string_view>

#include "dutylamp/exchange/response_head.hpp"

namespace dutylamp {

class TunnelReply {
 public:
  // Takes one line of the proxy's answer, line ending included. Returns
  // false when the transfer must end: the line is malformed (as
  // ResponseHead::feed judges it), it completes a head whose status is not
  // 2xx, or there was no memory for it. A head with a 2xx status opens the
  // tunnel; a later CONNECT of the same transfer (on a new connection)
  // starts a head of its own.
  [[nodiscard]] bool take(std::string_view line);

  // Why take() ended the transfer: "the proxy refused the tunnel: '407
  // Proxy Authentication Required'", the status quoted as appendQuoted
  // quotes it, or the fault of the proxy's answer. "" when it did not.
  [[nodiscard]] std::string refusal() const;

 private:
  ResponseHead head_;
  std::string refusal_;
  bool outOfMemory_ = false;
};

}  // namespace dutylamp
