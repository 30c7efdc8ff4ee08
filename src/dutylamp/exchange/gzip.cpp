// gzip decoding with zlib, member after member, into a chunk that is handed
// on each time it fills. The compressed pieces are only read.
#include "dutylamp/exchange/gzip.hpp"

#include <algorithm>
#include <climits>
#include <utility>

#include "dutylamp/base/out_of_memory.hpp"

namespace dutylamp {
namespace {

// Inflated bytes are handed on in chunks of this size: large enough that
// the roster reader's per-piece work is small beside the bytes.
constexpr std::size_t kChunkBytes = 256 * 1024;

}  // namespace

GzipDecoder::GzipDecoder(BodySink& out, std::function<bool()> timeIsUp)
    : out_(&out),
      timeIsUp_(std::move(timeIsUp)),
      chunk_(std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes)) {
  // 15 + 16: the largest window, and expect a gzip header and trailer.
  ready_ = inflateInit2(&stream_, 15 + 16) == Z_OK;
}

GzipDecoder::~GzipDecoder() {
  if (ready_) inflateEnd(&stream_);
}

Result<void> GzipDecoder::fail(Error error) {
  phase_ = Phase::kFailed;
  error_ = std::move(error);
  return error_;
}

Result<void> GzipDecoder::take(std::string_view compressed) {
  if (!ready_) return fail(Error{"cannot start the gzip decoder"});
  while (!compressed.empty()) {
    switch (phase_) {
      case Phase::kFailed:
        return error_;
      case Phase::kGarbage:
        return {};
      case Phase::kBetween:
        // Trailing garbage unless it starts like a member. The 1f is held
        // back until the 8b after it, which may come with the next piece.
        if (compressed[0] != '\x1f') {
          phase_ = Phase::kGarbage;
          return {};
        }
        compressed.remove_prefix(1);
        phase_ = Phase::kAfterMagicByte;
        break;
      case Phase::kAfterMagicByte: {
        if (compressed[0] != '\x8b') {
          phase_ = Phase::kGarbage;
          return {};
        }
        // Another member follows; zlib stops at each member's end.
        if (inflateReset(&stream_) != Z_OK) return fail(Error{"cannot restart the gzip decoder"});
        phase_ = Phase::kMember;
        std::string_view magicByte = "\x1f";
        if (auto inflated = inflateSome(magicByte); !inflated) return inflated;
        break;
      }
      case Phase::kMember:
        if (auto inflated = inflateSome(compressed); !inflated) return inflated;
        break;
    }
  }
  return {};
}

// Inflates from the front of `compressed` until it is all taken or the
// member ends, dropping what was taken.
Result<void> GzipDecoder::inflateSome(std::string_view& compressed) {
  // zlib counts in unsigned int; a larger piece goes in slices.
  const std::size_t slice = std::min<std::size_t>(compressed.size(), UINT_MAX);
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));  // NOLINT
  stream_.avail_in = static_cast<uInt>(slice);
  for (;;) {
    stream_.next_out = chunk_.get();
    stream_.avail_out = static_cast<uInt>(kChunkBytes);
    const int code = inflate(&stream_, Z_NO_FLUSH);
    const std::size_t produced = kChunkBytes - stream_.avail_out;
    if (produced > 0) {
      out_->take(std::string_view(reinterpret_cast<const char*>(chunk_.get()), produced));
      if (timeIsUp_ && timeIsUp_()) {
        return fail(Error{"the time ran out while the gzip body inflated", ErrorKind::kDeadline});
      }
    }
    if (code == Z_STREAM_END) {
      phase_ = Phase::kBetween;
      break;
    }
    if (code == Z_OK || code == Z_BUF_ERROR) {
      // All taken, and nothing more to come out without more input, which
      // the next piece brings (or, at the body's end, never: a body cut
      // short). Z_BUF_ERROR is zlib's word for that when this round took
      // nothing.
      if (stream_.avail_in == 0 && stream_.avail_out != 0) break;
      if (code == Z_OK) continue;
    }
    if (code == Z_MEM_ERROR) return fail(Error{std::string(kOutOfMemory)});
    return fail(Error{std::string("the gzip body is corrupt (") +
                      (stream_.msg != nullptr ? stream_.msg : "bad data") + ")"});
  }
  compressed.remove_prefix(slice - stream_.avail_in);
  return {};
}

}  // namespace dutylamp
