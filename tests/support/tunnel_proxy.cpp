// One thread accepts, one thread per client reads its CONNECT head and then
// copies both ways with poll; every wait also watches a stop pipe.
#include "support/tunnel_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>

#include "dutylamp/base/unique_fd.hpp"
#include "support/loopback_listener.hpp"

namespace dutylamp::testing {
namespace {

constexpr std::size_t kMaxHeadBytes = 1 << 16;
constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

// Waits until `fd` is readable; false when the stop pipe is readable first.
bool readable(int fd, int stopFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  while (true) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && fds[1].revents == 0;
  }
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Copies what either side sends to the other until one of them ends; the
// check sends nothing after its request, so a blocking send cannot stall.
void splice(int a, int b, int stopFd) {
  char buffer[16384];
  while (true) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, 3, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[2].revents != 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (got <= 0 ||
          !sendAll(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(got))))
        return;
    }
  }
}

}  // namespace

struct TunnelProxy::State {
  std::uint16_t targetPort = 0;
  LoopbackListener listener{"TunnelProxy"};
  mutable std::mutex mutex;  // guards everything below
  std::vector<RecordedRequest> received;
  std::vector<std::thread> tunnels;
  std::thread acceptor;

  void acceptLoop() {
    while (readable(listener.socket(), listener.stopFd())) {
      UniqueFd client(::accept4(listener.socket(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) continue;
      const std::lock_guard lock(mutex);
      const int index = static_cast<int>(tunnels.size());
      tunnels.emplace_back(
          [this, index, fd = std::move(client)]() mutable { tunnel(std::move(fd), index); });
    }
  }

  void tunnel(UniqueFd client, int index) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (head.size() > kMaxHeadBytes || !readable(client.get(), listener.stopFd())) return;
      const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    // A client that starts TLS before the answer is not one this proxy serves.
    if (head.size() != head.find("\r\n\r\n") + 4) return;
    {
      const std::lock_guard lock(mutex);
      received.push_back(recordRequestHead(head, index));
    }
    const UniqueFd target(connectToLoopback(targetPort));
    if (!target.valid() || !sendAll(client.get(), kEstablished)) return;
    splice(client.get(), target.get(), listener.stopFd());
  }
};

TunnelProxy::TunnelProxy(std::uint16_t targetPort) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.targetPort = targetPort;
  state.acceptor = std::thread([&state] { state.acceptLoop(); });
}

TunnelProxy::~TunnelProxy() {
  state_->listener.stop();
  state_->acceptor.join();
  for (std::thread& tunnel : state_->tunnels) tunnel.join();
}

std::string TunnelProxy::hostPort() const {
  return "127.0.0.1:" + std::to_string(state_->listener.port());
}

std::vector<RecordedRequest> TunnelProxy::requests() const {
  const std::lock_guard lock(state_->mutex);
  return state_->received;
}

}  // namespace dutylamp::testing
