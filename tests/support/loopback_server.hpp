// A scripted HTTP server on a loopback address for the end-to-end tests: it
// answers each request with the next raw reply of its script, byte for byte,
// and records every request head it received, so a test can drive the check
// through well-formed and malformed exchanges alike and inspect the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dutylamp::testing {

// One scripted reply: raw bytes written as they are (status line, headers,
// body; anything, including malformed), then what the connection does next.
// A connection cut in the middle of a response is a truncated `raw` with
// kClose or kReset.
struct Reply {
  std::string raw;  // exact bytes to send
  // kKeepOpen: wait on the same connection for the next request.
  // kClose: half-close (FIN), read until the client closes, then close.
  // kReset: abort the connection with a TCP RST.
  // kStall: send nothing more and never close: only the client closing the
  //   connection, or the server's end, ends it. A client that waits for the
  //   rest of a stalled reply waits until whoever started it gives up.
  // kHold: send nothing more until the client closes the connection or has
  //   sent nothing for a few seconds; then go on as kClose. A client that
  //   waits for the rest of a held reply ends late but ends, and the hold
  //   counts in holdsRunOut().
  enum class Then { kKeepOpen, kClose, kReset, kStall, kHold } then = Then::kKeepOpen;
  // After `raw`, this many filler bytes, made as they are sent, so that a
  // test can send a body of hundreds of megabytes without holding it (a
  // started check's measured peak memory includes the test's own).
  std::size_t fillerBytes = 0;
  // What the filler repeats, cut where fillerBytes ends: 'x' for a body,
  // a whole header line for an endless head or trailer section; never empty.
  std::string filler = "x";
};

// A request head as it arrived.
struct RecordedRequest {
  std::string requestLine;                                   // e.g. "GET /path HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string raw;     // the raw request head, up to and including the blank line
  int connection = 0;  // index of the TCP connection in accept order (0, 1, ...)

  // The first value of header `name`, compared without regard to ASCII case,
  // with surrounding spaces and tabs removed; "" when there is none.
  [[nodiscard]] std::string header(std::string_view name) const;
};

// A request head as received, up to and including its blank line:
//   head = request-line CRLF *( name ":" value CRLF ) CRLF
// A header line without a colon is kept with an empty value, so a test can
// still see that the client sent it.
[[nodiscard]] RecordedRequest recordRequestHead(std::string head, int connection);

class LoopbackServer {
 public:
  // Listens on `address` ("127.0.0.1" or "::1") at an ephemeral port, with a
  // thread per connection. A connection that sends nothing, or takes nothing
  // of a reply, for a few seconds is closed, so a test never hangs on the
  // server. Throws std::system_error when the socket cannot be set up (for
  // example "::1" on a host without IPv6): the test then fails loudly.
  explicit LoopbackServer(std::string address = "127.0.0.1");
  // Stops accepting, ends every connection at once and joins all threads.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The port bound, in host order.
  [[nodiscard]] std::uint16_t port() const;
  // "127.0.0.1:PORT", or "[::1]:PORT" for an IPv6 address.
  [[nodiscard]] std::string hostPort() const;

  // Appends to the script. Replies are used in order, one per request
  // received, across connections. When the script is exhausted the server
  // answers "HTTP/1.1 500 script exhausted" and closes the connection.
  void push(Reply reply);

  // A whole response: "HTTP/1.1 <code> <reason>", `headers` in order, then
  // Content-Length for `body` unless `headers` already has a Content-Length
  // or a Transfer-Encoding (so a chunked body can be sent this way too), a
  // blank line and `body`.
  [[nodiscard]] static std::string response(
      int code, std::string_view reason, std::vector<std::pair<std::string, std::string>> headers,
      std::string_view body);

  // A snapshot of the requests received so far, in the order they arrived.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;

  // How many kHold replies so far ran out before the client closed: each
  // is a client that waited for bytes the reply would never send. A hold
  // still going counts once it ends.
  [[nodiscard]] std::size_t holdsRunOut() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// `data` compressed as one gzip member. Aborts the test process only if zlib
// itself fails, which it cannot for in-memory input short of memory.
[[nodiscard]] std::string gzipBytes(std::string_view data);

// `body` in chunked transfer coding: chunks of `chunkSize` bytes (the last
// may be shorter) with hexadecimal sizes, then the last chunk "0" and the
// empty trailer. A `chunkSize` of 0 sends the body as one chunk.
[[nodiscard]] std::string chunked(std::string_view body, std::size_t chunkSize);

}  // namespace dutylamp::testing
