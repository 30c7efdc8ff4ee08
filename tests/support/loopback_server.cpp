// The scripted loopback server: one thread accepts, one thread per
// connection reads request heads and writes the script's replies. Every wait
// also watches a stop pipe, so the destructor ends all of them at once.
#include "support/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/unique_fd.hpp"

namespace dutylamp::testing {
namespace {

// How long a connection may sit without the client sending or taking a
// byte. Long enough for a slow sanitizer build, short enough that a test
// waiting on a stalled exchange fails within seconds.
constexpr int kStallMilliseconds = 5000;

// A request head larger than this is not a request the check would send;
// the connection is dropped instead of buffering without end.
constexpr std::size_t kMaxHeadBytes = 1 << 20;

constexpr std::string_view kExhausted =
    "HTTP/1.1 500 script exhausted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "LoopbackServer: " + what);
}

enum class Wait { kReady, kStopped, kStalled };

// Waits until `fd` is ready for `events` or the stop pipe is readable.
Wait waitFor(int fd, short events, int stopFd) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  while (true) {
    const int ready = ::poll(fds, 2, kStallMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Wait::kStopped;
    if (ready == 0) return Wait::kStalled;
    if (fds[1].revents != 0) return Wait::kStopped;
    return Wait::kReady;
  }
}

// Appends what the client sent next. False on end of input, an error, a
// stall or a stop.
bool readSome(int fd, int stopFd, std::string& buffer) {
  if (waitFor(fd, POLLIN, stopFd) != Wait::kReady) return false;
  char chunk[16384];
  while (true) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

// False when the client stopped taking bytes, went away, or the server stops.
bool sendAll(int fd, int stopFd, std::string_view data) {
  while (!data.empty()) {
    if (waitFor(fd, POLLOUT, stopFd) != Wait::kReady) return false;
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (sent < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Sends `count` bytes of `filler` repeated, a block of whole repeats at a
// time.
bool sendFiller(int fd, int stopFd, std::size_t count, std::string_view filler) {
  if (count == 0) return true;
  std::string block;
  while (block.size() < std::min<std::size_t>(count, 1 << 16)) block.append(filler);
  while (count > 0) {
    const std::size_t now = std::min(count, block.size());
    if (!sendAll(fd, stopFd, std::string_view(block).substr(0, now))) return false;
    count -= now;
  }
  return true;
}

// Waits, without a time limit, until the client closes or the server stops;
// whatever the client sends meanwhile is dropped.
void stallUntilClosed(int fd, int stopFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  while (true) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return;
    char ignored[4096];
    const ssize_t got = ::recv(fd, ignored, sizeof ignored, 0);
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

// Waits until the client closes or has sent nothing for kStallMilliseconds;
// whatever it sends meanwhile is dropped. True when the wait ran out.
bool holdRanOut(int fd, int stopFd) {
  while (true) {
    const Wait wait = waitFor(fd, POLLIN, stopFd);
    if (wait != Wait::kReady) return wait == Wait::kStalled;
    char ignored[4096];
    const ssize_t got = ::recv(fd, ignored, sizeof ignored, 0);
    if (got == 0 || (got < 0 && errno != EINTR)) return false;
  }
}

// Half-closes and drains: closing with unread input would send an RST that
// can destroy the reply before the client has read it.
void closeAfterReply(int fd, int stopFd) {
  ::shutdown(fd, SHUT_WR);
  std::string ignored;
  while (readSome(fd, stopFd, ignored)) ignored.clear();
}

// The length of a request body announced by Content-Length, 0 when none or
// unreadable: the check sends no body, this only keeps a scripted client's
// body out of the next request head.
std::size_t bodyLength(const RecordedRequest& request) {
  const std::string value = request.header("Content-Length");
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (error != std::errc() || end != value.data() + value.size()) return 0;
  return length;
}

}  // namespace

RecordedRequest recordRequestHead(std::string head, int connection) {
  RecordedRequest request;
  request.connection = connection;
  std::string_view rest = head;
  rest.remove_suffix(4);  // the blank line
  bool first = true;
  while (true) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (first) {
      request.requestLine = std::string(line);
      first = false;
    } else {
      const std::size_t colon = line.find(':');
      const std::string_view name = line.substr(0, colon);
      const std::string_view value =
          colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
      request.headers.emplace_back(std::string(name), std::string(trimBlanks(value)));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  request.raw = std::move(head);
  return request;
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (equalsIgnoringCase(headerName, name)) return value;
  }
  return "";
}

struct LoopbackServer::State {
  std::string address;
  std::uint16_t port = 0;
  UniqueFd listener;
  UniqueFd stopRead, stopWrite;

  mutable std::mutex mutex;  // guards everything below
  std::deque<Reply> script;
  std::vector<RecordedRequest> received;
  std::vector<std::thread> connections;
  int nextConnection = 0;
  std::size_t holdsRunOut = 0;

  std::thread acceptor;

  void acceptLoop();
  void serve(UniqueFd fd, int connection);
  // Records the request and takes its reply, in one step so that the n-th
  // request received gets the n-th reply. Null when the script is exhausted.
  std::optional<Reply> answer(RecordedRequest request);
};

void LoopbackServer::State::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) return;
    UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) continue;  // the client gave up before we took it
    const std::lock_guard lock(mutex);
    const int index = nextConnection++;
    connections.emplace_back(
        [this, index, fd = std::move(client)]() mutable { serve(std::move(fd), index); });
  }
}

std::optional<Reply> LoopbackServer::State::answer(RecordedRequest request) {
  const std::lock_guard lock(mutex);
  received.push_back(std::move(request));
  if (script.empty()) return std::nullopt;
  Reply reply = std::move(script.front());
  script.pop_front();
  return reply;
}

void LoopbackServer::State::serve(UniqueFd fd, int connection) {
  const int stop = stopRead.get();
  std::string buffer;  // bytes received and not yet consumed; clients may pipeline
  while (true) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeadBytes || !readSome(fd.get(), stop, buffer)) return;
    }
    RecordedRequest request = recordRequestHead(buffer.substr(0, headEnd + 4), connection);
    buffer.erase(0, headEnd + 4);
    const std::size_t body = bodyLength(request);
    while (buffer.size() < body) {
      if (!readSome(fd.get(), stop, buffer)) return;
    }
    buffer.erase(0, body);

    const std::optional<Reply> reply = answer(std::move(request));
    const std::string_view raw = reply ? std::string_view(reply->raw) : kExhausted;
    const Reply::Then then = reply ? reply->then : Reply::Then::kClose;
    if (!sendAll(fd.get(), stop, raw)) return;
    if (reply && !sendFiller(fd.get(), stop, reply->fillerBytes, reply->filler)) return;
    switch (then) {
      case Reply::Then::kKeepOpen:
        continue;
      case Reply::Then::kStall:
        stallUntilClosed(fd.get(), stop);
        return;
      case Reply::Then::kClose:
        closeAfterReply(fd.get(), stop);
        return;
      case Reply::Then::kHold:
        if (holdRanOut(fd.get(), stop)) {
          {
            const std::lock_guard lock(mutex);
            ++holdsRunOut;
          }
          closeAfterReply(fd.get(), stop);
        }
        return;
      case Reply::Then::kReset: {
        const linger abort = {1, 0};  // close(2) with zero linger sends an RST
        ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
      }
    }
  }
}

LoopbackServer::LoopbackServer(std::string address) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.address = std::move(address);

  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  if (state.address.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    if (::inet_pton(AF_INET, state.address.c_str(), &v4->sin_addr) != 1) {
      errno = EINVAL;
      throwErrno("bad IPv4 address " + state.address);
    }
    length = sizeof(sockaddr_in);
  } else {
    family = AF_INET6;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, state.address.c_str(), &v6->sin6_addr) != 1) {
      errno = EINVAL;
      throwErrno("bad IPv6 address " + state.address);
    }
    length = sizeof(sockaddr_in6);
  }

  state.listener.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state.listener.valid()) throwErrno("socket");
  if (::bind(state.listener.get(), reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    throwErrno("bind " + state.address);
  }
  if (::listen(state.listener.get(), 64) != 0) throwErrno("listen");
  if (::getsockname(state.listener.get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    throwErrno("getsockname");
  }
  state.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);

  int stopPipe[2];
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) throwErrno("pipe2");
  state.stopRead.reset(stopPipe[0]);
  state.stopWrite.reset(stopPipe[1]);

  state.acceptor = std::thread([&state] { state.acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  // The stop pipe's read end stays readable from now on, waking every poll.
  const char byte = 0;
  while (::write(state_->stopWrite.get(), &byte, 1) < 0 && errno == EINTR) {
  }
  state_->acceptor.join();
  // The acceptor is gone, so no thread is added while these are joined.
  for (std::thread& connection : state_->connections) connection.join();
}

std::uint16_t LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::hostPort() const {
  const std::string port = std::to_string(state_->port);
  if (state_->address.find(':') != std::string::npos) {
    return "[" + state_->address + "]:" + port;
  }
  return state_->address + ":" + port;
}

void LoopbackServer::push(Reply reply) {
  const std::lock_guard lock(state_->mutex);
  state_->script.push_back(std::move(reply));
}

std::string LoopbackServer::response(int code, std::string_view reason,
                                     std::vector<std::pair<std::string, std::string>> headers,
                                     std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(code) + " ";
  out.append(reason);
  out.append("\r\n");
  bool framed = false;
  for (const auto& [name, value] : headers) {
    framed = framed || equalsIgnoringCase(name, "Content-Length") ||
             equalsIgnoringCase(name, "Transfer-Encoding");
    out.append(name).append(": ").append(value).append("\r\n");
  }
  if (!framed) out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n");
  out.append(body);
  return out;
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  const std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::size_t LoopbackServer::holdsRunOut() const {
  const std::lock_guard lock(state_->mutex);
  return state_->holdsRunOut;
}

}  // namespace dutylamp::testing
