// gzip bodies: several members, and that corrupt or cut data never yields
// a partial body that could read as a valid roster.
#include "dutylamp/gzip.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace dutylamp {
namespace {

// One gzip member holding `data`.
std::string member(std::string_view data) {
  // Zero-initialising the stream leaves zalloc, zfree and opaque null, so zlib uses its default
  // allocator.
  z_stream stream{};
  // Window bits of 15 plus 16 make deflate write a gzip wrapper, with header and CRC-32/length
  // trailer, instead of a zlib one; a failure here is only recorded and the function goes on.
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound gives the worst-case compressed size; the 32 spare bytes let one Z_FINISH call
  // reach Z_STREAM_END without a second output buffer.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));  // NOLINT: zlib's API
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Trimming to total_out leaves exactly one member, so appending members to each other gives a
  // valid multi-member body.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(Gunzip, DecodesEveryMember) {
  std::string large;
  // Each entry is about 30 bytes, so the plain text runs to roughly 600 KB.
  for (int i = 0; i < 20000; ++i)
    large += "{\"email\":\"a" + std::to_string(i) + "@example.org\"},";
  const struct {
    const char* name;
    std::string compressed;
    std::string plain;
  } kCases[] = {
      {"empty input", "", ""},
      {"one member", member("[]"), "[]"},
      {"empty member", member(""), ""},
      {"three members", member("[{\"email\":") + member("") + member("\"a\"}]"),
       "[{\"email\":\"a\"}]"},
      {"larger than one output chunk", member(large) + member("x"), large + "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto decoded = gunzip(c.compressed);
    // On failure the result is false and carries an error text, which is printed here before the
    // case stops.
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->view(), c.plain);
  }
}

TEST(Gunzip, RefusesCorruptAndTruncatedData) {
  const std::string good =
      member("[{\"email\":\"a@example.org\",\"last_active\":\"2019-01-01 00:00:00\"}]");
  // The gzip trailer is a 4-byte CRC-32 and then a 4-byte length, so size minus 8 is the CRC's
  // first byte and size minus 1 is the length's last byte.
  std::string badCrc = good;
  badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 1);
  std::string badLength = good;
  badLength[badLength.size() - 1] = static_cast<char>(badLength[badLength.size() - 1] ^ 1);
  std::string badData = good;
  // With no optional header fields the gzip header is 10 bytes, so byte 12 lies inside the deflate
  // data.
  badData[12] = static_cast<char>(badData[12] ^ 0x55);
  const struct {
    const char* name;
    std::string compressed;
    const char* error;
  } kCases[] = {
      {"not gzip", "[]", "the gzip body is corrupt (incorrect header check)"},
      {"checksum", badCrc, "the gzip body is corrupt (incorrect data check)"},
      {"length", badLength, "the gzip body is corrupt (incorrect length check)"},
      {"deflate data", badData, nullptr},  // zlib's reason depends on the bits hit
      {"cut in the data", good.substr(0, good.size() / 2), "the gzip body ends inside a member"},
      {"cut before the trailer", good.substr(0, good.size() - 8),
       "the gzip body ends inside a member"},
      {"cut in the header", good.substr(0, 5), "the gzip body ends inside a member"},
      {"valid member, then a cut one", member("[]") + good.substr(0, 20),
       "the gzip body ends inside a member"},
      {"valid member, then garbage", member("[]") + "  ",
       "the gzip body is corrupt (incorrect header check)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto decoded = gunzip(c.compressed);
    ASSERT_FALSE(decoded);
    // A null error means only the refusal is checked, not its text.
    if (c.error != nullptr) {
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace dutylamp
