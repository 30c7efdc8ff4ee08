// Thread-per-connection HTTP/1.1 for the sample service. A response goes out
// as one sendmsg of its head and its prebuilt body, so serving a 100 MB
// roster costs the kernel's copy and nothing more.
#include "service_http.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace dutylamp {
namespace {

// Heads the check sends are a few hundred bytes; this bounds the buffer a
// misbehaving client can make us hold.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// How long a connection may sit idle (between requests, or with a client
// that stopped reading) before it is dropped.
constexpr time_t kIdleSeconds = 60;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// True when the comma-separated list `value` holds `token`, case ignored.
bool listHasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (equalsIgnoringCase(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Sends `head` and then `body` in full. False when the client went away or
// stopped reading for kIdleSeconds.
bool sendResponse(int fd, std::string_view head, std::string_view body) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = body.empty() ? 1 : 2;
  while (message.msg_iovlen > 0) {
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    auto left = static_cast<std::size_t>(sent);
    while (message.msg_iovlen > 0 && left >= message.msg_iov->iov_len) {
      left -= message.msg_iov->iov_len;
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + left;
      message.msg_iov->iov_len -= left;
    }
  }
  return true;
}

// Reads more of the request stream. False on end of stream, error or idle
// timeout.
bool receiveMore(int fd, std::string& buffer) {
  char chunk[65536];
  while (true) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
}

std::string responseHead(const ServiceResponse& response, bool keepAlive) {
  std::string head = "HTTP/1.1 ";
  head.append(std::to_string(response.code)).push_back(' ');
  head.append(response.reason).append("\r\n");
  for (const auto& [name, value] : response.headers) {
    head.append(name).append(": ").append(value).append("\r\n");
  }
  head.append("Content-Length: ")
      .append(std::to_string(response.body ? response.body->size() : 0))
      .append("\r\n");
  if (!keepAlive) head.append("Connection: close\r\n");
  head.append("\r\n");
  return head;
}

// A response of the server's own making (an error about the request).
bool sendError(int fd, int code, std::string_view reason) {
  ServiceResponse response;
  response.code = code;
  response.reason = reason;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body = std::make_shared<const std::string>(std::string(reason) + "\n");
  return sendResponse(fd, responseHead(response, false), *response.body);
}

class SocketCloser {
 public:
  explicit SocketCloser(int fd) : fd_(fd) {}
  ~SocketCloser() { ::close(fd_); }
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;

 private:
  int fd_;
};

void serve(int fd, const ServiceHandler& handler) {
  const timeval idle = {kIdleSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  std::string buffer;  // received and not yet consumed; clients may pipeline
  while (true) {
    std::size_t headEnd;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeadBytes) {
        sendError(fd, 431, "Request Header Fields Too Large");
        return;
      }
      if (!receiveMore(fd, buffer)) return;
    }
    const std::optional<ServiceRequest> request =
        parseRequestHead(std::string_view(buffer).substr(0, headEnd + 4));
    buffer.erase(0, headEnd + 4);
    if (!request) {
      sendError(fd, 400, "Bad Request");
      return;
    }
    if (request->version != "HTTP/1.1" && request->version != "HTTP/1.0") {
      sendError(fd, 505, "HTTP Version Not Supported");
      return;
    }
    if (!request->header("Transfer-Encoding").empty()) {
      sendError(fd, 501, "Not Implemented");
      return;
    }
    // A request body is read and dropped: no request here takes one.
    const std::string_view lengthText = request->header("Content-Length");
    std::size_t bodyLength = 0;
    if (!lengthText.empty()) {
      const auto [end, error] =
          std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), bodyLength);
      if (error != std::errc() || end != lengthText.data() + lengthText.size()) {
        sendError(fd, 400, "Bad Request");
        return;
      }
    }
    while (bodyLength > 0) {
      if (buffer.empty() && !receiveMore(fd, buffer)) return;
      const std::size_t taken = std::min(bodyLength, buffer.size());
      buffer.erase(0, taken);
      bodyLength -= taken;
    }

    const std::string_view connection = request->header("Connection");
    const bool keepAlive = request->version == "HTTP/1.1" ? !listHasToken(connection, "close")
                                                          : listHasToken(connection, "keep-alive");
    const ServiceResponse response = handler(*request);
    const std::string_view body =
        response.body && request->method != "HEAD" ? std::string_view(*response.body) : "";
    if (!sendResponse(fd, responseHead(response, keepAlive), body) || !keepAlive) return;
  }
}

}  // namespace

std::string_view ServiceRequest::header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (equalsIgnoringCase(headerName, name)) return value;
  }
  return {};
}

std::optional<ServiceRequest> parseRequestHead(std::string_view head) {
  if (!head.ends_with("\r\n\r\n")) return std::nullopt;
  head.remove_suffix(2);  // leaves every line, the last included, ending in CRLF
  ServiceRequest request;
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const std::size_t firstSpace = line.find(' ');
  const std::size_t secondSpace = line.find(' ', firstSpace + 1);
  if (firstSpace == 0 || firstSpace == std::string_view::npos ||
      secondSpace == std::string_view::npos || secondSpace == firstSpace + 1) {
    return std::nullopt;
  }
  request.method = line.substr(0, firstSpace);
  request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  request.version = line.substr(secondSpace + 1);
  const std::string_view version = request.version;
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return std::nullopt;
  }
  head.remove_prefix(lineEnd + 2);
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view field = head.substr(0, end);
    const std::size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = field.substr(0, colon);
    if (name.back() == ' ' || name.back() == '\t') return std::nullopt;  // "Name :" is refused
    request.headers.emplace_back(std::string(name),
                                 std::string(trimBlanks(field.substr(colon + 1))));
    head.remove_prefix(end + 2);
  }
  return request;
}

void serveConnection(int fd, const ServiceHandler& handler) noexcept {
  const SocketCloser closer(fd);
  try {
    serve(fd, handler);
  } catch (...) {
    // Out of memory for one connection: drop it and let the others go on.
  }
}

}  // namespace dutylamp
