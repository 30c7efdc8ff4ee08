// The listening socket, the stop pipe and loopback connections.
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace dutylamp::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

LoopbackListener::LoopbackListener(const std::string& owner) {
  // Reads errno when thrown, so it must be called right after the failing call.
  const auto fail = [&owner](const char* what) {
    throw std::system_error(errno, std::generic_category(), owner + ": " + what);
  };
  socket_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_.valid()) fail("socket");
  // Bound at port 0, the socket gets an ephemeral port, which getsockname reads back for port_.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) fail("bind");
  if (::listen(socket_.get(), 64) != 0) fail("listen");
  if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    fail("getsockname");
  port_ = ntohs(address.sin_port);
  int stopPipe[2];
  // The read end is never drained, so one byte written by stop() keeps it readable.
  if (::pipe2(stopPipe, O_CLOEXEC) != 0) fail("pipe2");
  stopRead_.reset(stopPipe[0]);
  stopWrite_.reset(stopPipe[1]);
}

// Retried only when interrupted; a single byte is all that is needed.
void LoopbackListener::stop() const {
  const char byte = 0;
  while (::write(stopWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
}

// When socket fails fd is -1, connect is skipped and -1 is returned; the caller closes any valid
// descriptor.
int connectToLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace dutylamp::testing
