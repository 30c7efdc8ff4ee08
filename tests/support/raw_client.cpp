// The raw loopback client: blocking reads with a receive timeout, and a
// buffer so that reads by delimiter never lose the bytes after it.
#include "support/raw_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <utility>

namespace dutylamp::testing {

// Both timeouts are set before connecting. A recv that waits 10 seconds then fails, which ends the
// read loops below; setsockopt results are not checked.
RawClient::RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const timeval limit = {10, 0};
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  connected_ =
      ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool RawClient::send(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a write to a peer that has closed fail with EPIPE instead of raising
    // SIGPIPE, which would kill the test process.
    const ssize_t sent = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Each call makes a single recv of up to 64 KiB. lastError_ is reset to 0 on end of stream and
// holds errno on failure, for example the timeout error after 10 silent seconds.
bool RawClient::receive() {
  char chunk[65536];
  while (true) {
    const ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    lastError_ = got < 0 ? errno : 0;
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

std::string RawClient::read(std::size_t count) {
  // Receives until `count` bytes are pending or the stream ends. substr then hands out whatever is
  // there, and any surplus stays pending for the next read.
  while (pending_.size() < count && receive()) {
  }
  std::string out = pending_.substr(0, count);
  pending_.erase(0, out.size());
  return out;
}

std::string RawClient::readThrough(std::string_view delimiter) {
  std::size_t found;
  while ((found = pending_.find(delimiter)) == std::string::npos && receive()) {
  }
  // With pending "ab\r\ncd" and delimiter "\r\n", found is 2 and size is 4, so "ab\r\n" is
  // returned and "cd" stays. If the delimiter never arrives, everything pending is returned.
  const std::size_t size = found == std::string::npos ? pending_.size() : found + delimiter.size();
  std::string out = pending_.substr(0, size);
  pending_.erase(0, size);
  return out;
}

std::string RawClient::readToEnd() {
  while (receive()) {
  }
  // exchange returns the buffer and leaves pending_ empty.
  return std::exchange(pending_, {});
}

}  // namespace dutylamp::testing
