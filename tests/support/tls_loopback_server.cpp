// One thread accepts, one thread per connection relays it (tools' relay) to
// a fresh TCP connection to the plain server; every wait also watches a
// stop pipe, so the destructor ends them all at once.
#include "support/tls_loopback_server.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/loopback_listener.hpp"
#include "tls_relay.hpp"

namespace dutylamp::testing {

struct TlsLoopbackServer::State {
  LoopbackServer plain;
  std::unique_ptr<TlsIdentity> identity;
  LoopbackListener listener{"TlsLoopbackServer"};
  std::mutex mutex;  // guards connections
  std::vector<std::thread> connections;
  std::thread acceptor;

  void acceptLoop() {
    while (true) {
      pollfd fds[2] = {{listener.socket(), POLLIN, 0}, {listener.stopFd(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents != 0) return;
      const int client = ::accept4(listener.socket(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const std::lock_guard lock(mutex);
      connections.emplace_back([this, client] {
        relayTls(
            *identity, client, [this] { return connectToLoopback(plain.port()); },
            listener.stopFd());
      });
    }
  }
};

TlsLoopbackServer::TlsLoopbackServer(const TlsCredentials& credentials)
    : state_(std::make_unique<State>()) {
  // OpenSSL writes to the socket with plain write(2): a check that drops
  // the handshake (as it must for a certificate it refuses) would otherwise
  // kill the whole test process with SIGPIPE instead of failing one write.
  std::signal(SIGPIPE, SIG_IGN);
  State& state = *state_;
  std::string why;
  state.identity = TlsIdentity::fromPem(credentials.certificate, credentials.key, why);
  if (!state.identity) throw std::runtime_error("TlsLoopbackServer: " + why);

  state.acceptor = std::thread([&state] { state.acceptLoop(); });
}

TlsLoopbackServer::~TlsLoopbackServer() {
  state_->listener.stop();
  state_->acceptor.join();
  for (std::thread& connection : state_->connections) connection.join();
}

LoopbackServer& TlsLoopbackServer::plain() { return state_->plain; }

std::uint16_t TlsLoopbackServer::port() const { return state_->listener.port(); }

}  // namespace dutylamp::testing
