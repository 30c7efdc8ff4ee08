// The body codings the scripted replies need: gzip members and chunked
// transfer coding, built from plain bytes.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "gzip_coding.hpp"
#include "support/loopback_server.hpp"

namespace dutylamp::testing {

std::string gzipBytes(std::string_view data) {
  std::optional<std::string> member = gzipMember(data);
  if (!member) {
    // Only a broken test machine gets here; a test cannot go on without its input.
    std::fputs("gzipBytes: zlib could not encode the reply\n", stderr);
    std::abort();
  }
  return std::move(*member);
}

// chunked-body = *( chunk-size(hex) CRLF chunk-data CRLF ) "0" CRLF CRLF
std::string chunked(std::string_view body, std::size_t chunkSize) {
  if (chunkSize == 0) chunkSize = body.size();
  std::string out;
  char size[32];
  while (!body.empty()) {
    const std::string_view piece = body.substr(0, chunkSize);
    const int length = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out.append(size, static_cast<std::size_t>(length));
    out.append(piece);
    out.append("\r\n");
    body.remove_prefix(piece.size());
  }
  out.append("0\r\n\r\n");
  return out;
}

}  // namespace dutylamp::testing
