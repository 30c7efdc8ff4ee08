// What the threaded test servers in front of others share: a listening
// socket on 127.0.0.1 at an ephemeral port, a stop pipe that every wait of
// theirs watches beside its own descriptor, and fresh connections to a
// loopback port.
#pragma once

#include <cstdint>
#include <string>

#include "dutylamp/base/unique_fd.hpp"

namespace dutylamp::testing {

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 at a port of the kernel's choice. Throws
  // std::system_error, naming `owner`, when the socket or the pipe cannot be
  // set up.
  explicit LoopbackListener(const std::string& owner);

  [[nodiscard]] int socket() const { return socket_.get(); }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // Turns readable, for good, once stop() was called.
  [[nodiscard]] int stopFd() const { return stopRead_.get(); }
  void stop() const;

 private:
  UniqueFd socket_, stopRead_, stopWrite_;
  std::uint16_t port_ = 0;
};

// A new TCP connection to 127.0.0.1:`port` (owned by the caller), or -1.
[[nodiscard]] int connectToLoopback(std::uint16_t port);

}  // namespace dutylamp::testing
