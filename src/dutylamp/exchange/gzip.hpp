// Decoding a gzip response body as it arrives. libcurl's own decoder is not
// used: it would also decode other codings and stops after the first of
// several concatenated gzip members.
#pragma once

#include <zlib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dutylamp/base/result.hpp"
#include "dutylamp/exchange/body_sink.hpp"

namespace dutylamp {

// Inflates one or more gzip members back to back (RFC 1952), each checked
// against its CRC and length, handing what inflates to `out` as it comes.
// A body that ends inside a member (a dropped connection) has given `out`
// a prefix of the document, which the roster reader refuses; bytes after a
// complete member that do not begin with the gzip magic (1f 8b) are
// trailing garbage some servers append, and are ignored. Nothing to finish:
// an empty body gives nothing.
class GzipDecoder {
 public:
  // `timeIsUp`, when given, is asked after each chunk handed to `out`: half
  // a megabyte that came in can inflate to half a gigabyte, so the work
  // between two looks at the clock is bounded by the chunk, not by the
  // piece.
  explicit GzipDecoder(BodySink& out, std::function<bool()> timeIsUp = {});
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;
  ~GzipDecoder();

  // Inflates the next piece of the compressed body. Fails, and takes no
  // more, for corrupt data: a first member without the magic, a bad header
  // of a member that has it, bad deflate data, a bad CRC or length; such
  // bytes cannot be trusted, and one changed digit in a timestamp would
  // turn into a wrong verdict, so the exchange fails with them. Also fails
  // when zlib cannot start or memory runs out, and, with kind
  // ErrorKind::kDeadline, once `timeIsUp` says so. Whatever `out` throws
  // comes through.
  [[nodiscard]] Result<void> take(std::string_view compressed);

 private:
  enum class Phase : unsigned char {
    kMember,          // inside a member, its header included
    kBetween,         // a member ended; what comes next decides
    kAfterMagicByte,  // a member ended and 1f came: a member if 8b follows
    kGarbage,         // the rest is ignored
    kFailed,
  };

  [[nodiscard]] Result<void> inflateSome(std::string_view& compressed);
  [[nodiscard]] Result<void> fail(Error error);

  BodySink* out_;
  std::function<bool()> timeIsUp_;
  z_stream stream_{};
  bool ready_ = false;
  Phase phase_ = Phase::kMember;
  Error error_;
  std::unique_ptr<unsigned char[]> chunk_;  // the inflated bytes of one round
};

}  // namespace dutylamp
