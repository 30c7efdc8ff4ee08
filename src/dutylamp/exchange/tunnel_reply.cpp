// Judging the proxy's answer to CONNECT. Nothing of it reaches the
// response: the roster service's head begins once the tunnel is open.
#include "dutylamp/exchange/tunnel_reply.hpp"

#include <new>

#include "dutylamp/base/out_of_memory.hpp"
#include "dutylamp/base/quote.hpp"

namespace dutylamp {

bool TunnelReply::take(std::string_view line) {
  try {
    if (auto fed = head_.feed(line); !fed) {
      refusal_ = "the proxy's answer to CONNECT: " + fed.error();
      return false;
    }
    if (!head_.complete()) return true;
    if (head_.status() / 100 != 2) {
      refusal_ = "the proxy refused the tunnel: " + quoted(head_.statusText());
      return false;
    }
  } catch (const std::bad_alloc&) {
    outOfMemory_ = true;
    return false;
  }
  head_ = ResponseHead();
  return true;
}

std::string TunnelReply::refusal() const {
  if (outOfMemory_) return std::string(kOutOfMemory);
  return refusal_;
}

}  // namespace dutylamp
