// Decoding a gzip response body. libcurl's own decoder is not used: it
// would also decode other codings and stops after the first of several
// concatenated gzip members.
#pragma once

#include <string_view>

#include "dutylamp/byte_buffer.hpp"
#include "dutylamp/result.hpp"

namespace dutylamp {

// Inflates `compressed`, one or more gzip members back to back (RFC 1952),
// each checked against its CRC and length. An empty input gives an empty
// result. Fails, keeping nothing, when the data is corrupt (bad header,
// deflate data, checksum or length, bytes after the last member that do
// not start a member) or ends inside a member: a partly decoded body could
// read as a shorter, valid roster and turn into a wrong verdict. Also fails
// when memory runs out.
[[nodiscard]] Result<ByteBuffer> gunzip(std::string_view compressed);

}  // namespace dutylamp
