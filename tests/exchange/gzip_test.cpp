// gzip bodies as they arrive: several members; a cut body gives its
// prefix and trailing garbage is dropped, while corrupt data fails the
// decoder. Every body is fed whole, byte by byte and in random cuts,
// which must all give the same.
#include "dutylamp/exchange/gzip.hpp"

#include <gtest/gtest.h>

#include <string>

#include "body_collector.hpp"
#include "gzip_member.hpp"
#include "support/pieces.hpp"

namespace dutylamp {
namespace {

using testing::Cut;

// What decoding `compressed` in `cut` gave: the bytes handed on, and the
// first failure ("" for none), after which no piece is fed.
struct Decoded {
  std::string bytes;
  std::string error;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};
Decoded decodedIn(std::string_view compressed, Cut cut, std::uint32_t seed = 1) {
  testing::BodyCollector out;
  GzipDecoder decoder(out);
  std::string error;
  testing::feedPieces(compressed, cut, seed, [&](std::string_view piece) {
    if (!error.empty()) return;
    if (auto taken = decoder.take(piece); !taken) error = taken.error();
  });
  return {out.bytes, error};
}

// The decoding of `compressed`, after checking that every cut gives the same.
Decoded decoded(std::string_view compressed) {
  const Decoded whole = decodedIn(compressed, Cut::kWhole);
  EXPECT_EQ(decodedIn(compressed, Cut::kByteByByte), whole) << "byte by byte";
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    EXPECT_EQ(decodedIn(compressed, Cut::kRandom, seed), whole) << "random cuts " << seed;
  }
  return whole;
}

TEST(GzipDecoder, DecodesEveryMember) {
  std::string large;
  for (int i = 0; i < 20000; ++i)
    large += "{\"email\":\"a" + std::to_string(i) + "@example.org\"},";
  const struct {
    const char* name;
    std::string compressed;
    std::string plain;
  } kCases[] = {
      {"empty input", "", ""},
      {"one member", gzipMember("[]"), "[]"},
      {"empty member", gzipMember(""), ""},
      {"three members", gzipMember("[{\"email\":") + gzipMember("") + gzipMember("\"a\"}]"),
       "[{\"email\":\"a\"}]"},
      {"larger than one output chunk", gzipMember(large) + gzipMember("x"), large + "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded(c.compressed), (Decoded{c.plain, ""}));
  }
}

TEST(GzipDecoder, GivesWhatInflatedWhenCutShortOrFollowedByGarbage) {
  const std::string plain = "[{\"email\":\"a@example.org\"}]";
  const std::string good = gzipMember(plain);
  const struct {
    const char* name;
    std::string compressed;
    std::string plain;
  } kCases[] = {
      {"cut in the header", good.substr(0, 5), ""},
      {"cut before the trailer", good.substr(0, good.size() - 8), plain},
      {"cut inside the trailer", good.substr(0, good.size() - 3), plain},
      {"valid member, then one cut in its header", gzipMember("[]") + good.substr(0, 5), "[]"},
      {"valid member, then a lone first magic byte", gzipMember("[]") + "\x1f", "[]"},
      {"valid member, then spaces", gzipMember("[]") + "  ", "[]"},
      {"valid member, then one byte", gzipMember("[]") + "x", "[]"},
      {"two members, then the magic's first byte and more",
       gzipMember("[") + gzipMember("]") + "\x1fx", "[]"},
      {"valid member, then zeros", gzipMember("[]") + std::string(8, '\0'), "[]"},
      {"valid member, then the magic and garbage", gzipMember("[]") + "\x1f\x8b", "[]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded(c.compressed), (Decoded{c.plain, ""}));
  }
  // Cut inside the deflate data: a prefix of the document, never all of it.
  const Decoded half = decoded(good.substr(0, good.size() / 2));
  EXPECT_EQ(half.error, "");
  EXPECT_LT(half.bytes.size(), plain.size());
  EXPECT_EQ(plain.rfind(half.bytes, 0), 0u);
}

TEST(GzipDecoder, RefusesCorruptData) {
  const std::string good =
      gzipMember("[{\"email\":\"a@example.org\",\"last_active\":\"2019-01-01 00:00:00\"}]");
  std::string badCrc = good;
  badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 1);
  std::string badLength = good;
  badLength[badLength.size() - 1] = static_cast<char>(badLength[badLength.size() - 1] ^ 1);
  std::string badData = good;
  badData[12] = static_cast<char>(badData[12] ^ 0x55);
  std::string badMethod = gzipMember("]");
  badMethod[2] = 7;  // only 8, deflate, exists
  const struct {
    const char* name;
    std::string compressed;
    const char* error;
  } kCases[] = {
      {"not gzip", "[]", "the gzip body is corrupt (incorrect header check)"},
      {"checksum", badCrc, "the gzip body is corrupt (incorrect data check)"},
      {"length", badLength, "the gzip body is corrupt (incorrect length check)"},
      {"deflate data", badData, nullptr},  // zlib's reason depends on the bits hit
      {"valid member, then a bad checksum", gzipMember("[") + badCrc,
       "the gzip body is corrupt (incorrect data check)"},
      {"valid member, then a bad header after the magic", gzipMember("[") + badMethod,
       "the gzip body is corrupt (unknown compression method)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Decoded result = decoded(c.compressed);
    ASSERT_NE(result.error, "");
    if (c.error != nullptr) {
      EXPECT_EQ(result.error, c.error);
    }
  }
}

}  // namespace
}  // namespace dutylamp
