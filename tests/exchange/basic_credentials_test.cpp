// Base64 as Basic credentials need it: RFC 4648 test vectors and padding.
#include "dutylamp/exchange/basic_credentials.hpp"

#include <gtest/gtest.h>

namespace dutylamp {
namespace {

TEST(Base64, EncodesTheRfc4648VectorsWithPadding) {
  const struct {
    std::string_view in, out;
  } kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string_view("\xff\xfe\x00", 3), "//4A"},  // the last two letters of the alphabet, NUL
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base64Encode(c.in), c.out);
  }
}

TEST(Base64, BasicCredentialsJoinUserAndPasswordWithAColon) {
  EXPECT_EQ(basicCredentials("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(basicCredentials("", ""), "Basic Og==");
  EXPECT_EQ(basicCredentials("a:b", "c"), "Basic YTpiOmM=");
}

}  // namespace
}  // namespace dutylamp
