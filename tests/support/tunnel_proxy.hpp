// An http proxy that only tunnels, for https through a proxy: it records
// each CONNECT head, answers "200 Connection established" and then carries
// the bytes both ways between the client and one loopback port, whatever
// host the CONNECT names, so no name is ever resolved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/loopback_server.hpp"

namespace dutylamp::testing {

class TunnelProxy {
 public:
  // Listens on 127.0.0.1 at an ephemeral port and tunnels to
  // 127.0.0.1:`targetPort`. Throws std::system_error when the socket cannot
  // be set up.
  explicit TunnelProxy(std::uint16_t targetPort);
  // Ends every tunnel at once and joins all threads.
  ~TunnelProxy();
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  // "127.0.0.1:PORT".
  [[nodiscard]] std::string hostPort() const;
  // The CONNECT heads received so far, in order.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dutylamp::testing
