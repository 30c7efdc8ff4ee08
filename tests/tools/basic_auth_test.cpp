// The service must let in exactly the configured user and password.
#include "basic_auth.hpp"

#include <gtest/gtest.h>

namespace dutylamp {
namespace {

TEST(BasicCredentialsMatchTest, AcceptsOnlyTheExactCredentials) {
  // "demo:s3cret" is ZGVtbzpzM2NyZXQ=; "demo:s3cre" is ZGVtbzpzM2NyZQ==.
  const struct {
    const char* name;
    std::string_view header;
    bool match;
  } kCases[] = {
      {"exact", "Basic ZGVtbzpzM2NyZXQ=", true},
      {"scheme in any case, blanks around", "  bAsIc   ZGVtbzpzM2NyZXQ= ", true},
      {"password one byte short", "Basic ZGVtbzpzM2NyZQ==", false},
      {"password one byte long (demo:s3cretx)", "Basic ZGVtbzpzM2NyZXR4", false},
      {"missing header", "", false},
      {"scheme only", "Basic", false},
      {"no blank after the scheme", "BasicZGVtbzpzM2NyZXQ=", false},
      {"other scheme", "Bearer ZGVtbzpzM2NyZXQ=", false},
      {"padding dropped", "Basic ZGVtbzpzM2NyZXQ", false},
      {"character outside the alphabet", "Basic ZGVtbzpzM2NyZXQ*", false},
      {"padding inside", "Basic ZG=tbzpzM2NyZXQ=", false},
      {"user only (demo:)", "Basic ZGVtbzo=", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(basicCredentialsMatch(c.header, "demo", "s3cret"), c.match);
  }
  // An empty password is a password like any other ("demo:" is ZGVtbzo=).
  EXPECT_TRUE(basicCredentialsMatch("Basic ZGVtbzo=", "demo", ""));
  // Every byte of the decoded credentials counts, colons in the password too
  // ("a:b:c" is YTpiOmM=).
  EXPECT_TRUE(basicCredentialsMatch("Basic YTpiOmM=", "a", "b:c"));
}

TEST(WithoutOneLineEndTest, RemovesOneTrailingLfOrCrlf) {
  const struct {
    std::string_view content, password;
  } kCases[] = {
      {"pw\n", "pw"}, {"pw\r\n", "pw"}, {"pw\n\n", "pw\n"},
      {"pw", "pw"},   {"pw\r", "pw\r"}, {"\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(withoutOneLineEnd(c.content), c.password);
  }
}

}  // namespace
}  // namespace dutylamp
