// Decoding a gzip response body. libcurl's own decoder is not used: it
// would also decode other codings and stops after the first of several
// concatenated gzip members.
#pragma once

#include <string_view>

#include "dutylamp/base/byte_buffer.hpp"
#include "dutylamp/base/result.hpp"

namespace dutylamp {

// Inflates `compressed`, one or more gzip members back to back (RFC 1952),
// each checked against its CRC and length. An empty input gives an empty
// body. Two faults keep what was inflated:
// - input that ends inside a member (a dropped connection) gives the bytes
//   inflated so far; they are a prefix of the document, and the roster
//   reader refuses a prefix;
// - bytes after a complete member that do not begin with the gzip magic
//   (1f 8b) are trailing garbage some servers append, and are ignored.
// Fails, keeping nothing, for corrupt data: a first member without the
// magic, a bad header of a member that has it, bad deflate data, a bad CRC
// or length. Such bytes cannot be trusted, and one changed digit in a
// timestamp would turn into a wrong verdict. Also fails when memory runs out.
[[nodiscard]] Result<ByteBuffer> gunzip(std::string_view compressed);

}  // namespace dutylamp
