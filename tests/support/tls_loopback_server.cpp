// One thread accepts, one thread per connection relays it (tools' relay) to
// a fresh TCP connection to the plain server; every wait also watches a
// stop pipe, so the destructor ends them all at once.
#include "support/tls_loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "dutylamp/base/unique_fd.hpp"
#include "tls_relay.hpp"

namespace dutylamp::testing {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "TlsLoopbackServer: " + what);
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A new connection to the plain server, or -1.
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct TlsLoopbackServer::State {
  LoopbackServer plain;
  std::unique_ptr<TlsIdentity> identity;
  std::uint16_t port = 0;
  UniqueFd listener, stopRead, stopWrite;
  std::mutex mutex;  // guards connections
  std::vector<std::thread> connections;
  std::thread acceptor;

  void acceptLoop() {
    while (true) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents != 0) return;
      const int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const std::lock_guard lock(mutex);
      connections.emplace_back([this, client] {
        relayTls(
            *identity, client, [this] { return connectTo(plain.port()); }, stopRead.get());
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

  state.listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state.listener.valid()) throwErrno("socket");
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(state.listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
    throwErrno("bind");
  if (::listen(state.listener.get(), 64) != 0) throwErrno("listen");
  if (::getsockname(state.listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throwErrno("getsockname");
  state.port = ntohs(address.sin_port);

  int stopPipe[2];
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) throwErrno("pipe2");
  state.stopRead.reset(stopPipe[0]);
  state.stopWrite.reset(stopPipe[1]);
  state.acceptor = std::thread([&state] { state.acceptLoop(); });
}

TlsLoopbackServer::~TlsLoopbackServer() {
  const char byte = 0;
  while (::write(state_->stopWrite.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  state_->acceptor.join();
  for (std::thread& connection : state_->connections) connection.join();
}

LoopbackServer& TlsLoopbackServer::plain() { return state_->plain; }

std::uint16_t TlsLoopbackServer::port() const { return state_->port; }

}  // namespace dutylamp::testing
