// The body codings the scripted replies need: gzip members and chunked
// transfer coding, built from plain bytes.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "support/loopback_server.hpp"

namespace dutylamp::testing {

std::string gzipBytes(std::string_view data) {
  z_stream stream{};
  // 15 + 16: the largest window, with a gzip header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    std::fputs("gzipBytes: deflateInit2 failed\n", stderr);
    std::abort();
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // deflateBound guarantees one Z_FINISH call fits everything.
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    std::fputs("gzipBytes: deflate did not finish\n", stderr);
    std::abort();
  }
  return out;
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
