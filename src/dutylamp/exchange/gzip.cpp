// gzip decoding with zlib, member after member, into a fresh buffer. The
// compressed body is only read.
#include "dutylamp/exchange/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace dutylamp {
namespace {

// Owns an inflate stream for one body.
class Inflater {
 public:
  Inflater() {
    // 15 + 16: the largest window, and expect a gzip header and trailer.
    ready_ = inflateInit2(&stream_, 15 + 16) == Z_OK;
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  [[nodiscard]] bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

Result<ByteBuffer> gunzip(std::string_view compressed) {
  ByteBuffer out;
  if (compressed.empty()) return out;
  Inflater inflater;
  if (!inflater.ready()) return Error{"cannot start the gzip decoder"};
  z_stream& stream = inflater.stream();
  // Address space only: the body usually inflates several times over.
  if (!out.reserve(compressed.size() * 4)) out = ByteBuffer();

  unsigned char chunk[64 * 1024];
  std::size_t offset = 0;
  for (;;) {
    // zlib counts in unsigned int; a body past 4 GiB goes in slices.
    const std::size_t slice = std::min<std::size_t>(compressed.size() - offset, UINT_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(
        const_cast<char*>(compressed.data() + offset));  // NOLINT: zlib's API
    stream.avail_in = static_cast<uInt>(slice);
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int code = inflate(&stream, Z_NO_FLUSH);
    offset += slice - stream.avail_in;
    const std::size_t produced = sizeof chunk - stream.avail_out;
    if (!out.append(std::string_view(reinterpret_cast<const char*>(chunk), produced))) {
      return Error{"out of memory while decoding the gzip body"};
    }
    if (code == Z_STREAM_END) {
      const std::string_view rest = compressed.substr(offset);
      if (rest.empty()) return out;
      // Trailing garbage unless it starts like a member; a lone 1f may be
      // a member cut after its first byte.
      if (rest[0] != '\x1f' || (rest.size() > 1 && rest[1] != '\x8b')) return out;
      // Another member follows; zlib stops at each member's end.
      if (inflateReset(&stream) != Z_OK) return Error{"cannot restart the gzip decoder"};
      continue;
    }
    if (code == Z_OK) continue;
    if (code == Z_BUF_ERROR && offset == compressed.size()) return out;  // cut short
    if (code == Z_MEM_ERROR) return Error{"out of memory while decoding the gzip body"};
    return Error{std::string("the gzip body is corrupt (") +
                 (stream.msg != nullptr ? stream.msg : "bad data") + ")"};
  }
}

}  // namespace dutylamp
