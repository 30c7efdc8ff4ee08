// The scripted loopback server behind TLS: the check speaks https to this
// server's port, and the LoopbackServer behind it receives the decrypted
// requests, answers from its script and records them, so TLS tests drive
// and inspect the exchange exactly as the plain ones do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/loopback_server.hpp"
#include "support/test_certificates.hpp"

namespace dutylamp::testing {

class TlsLoopbackServer {
 public:
  // Listens on 127.0.0.1 at an ephemeral port and presents `credentials`
  // in every handshake. Each TLS connection whose handshake succeeds gets
  // a connection of its own to the plain server behind; one whose client
  // refuses the certificate never reaches it. Throws std::system_error when
  // the socket cannot be set up and std::runtime_error when the credentials
  // do not load.
  explicit TlsLoopbackServer(const TlsCredentials& credentials);
  // Ends every connection at once and joins all threads.
  ~TlsLoopbackServer();
  TlsLoopbackServer(const TlsLoopbackServer&) = delete;
  TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

  // The server behind TLS: push replies to it, read its requests.
  [[nodiscard]] LoopbackServer& plain();
  [[nodiscard]] std::uint16_t port() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dutylamp::testing
