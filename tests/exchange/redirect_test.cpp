// The redirect rules: which responses are followed, and the Referer of a
// follow-up.
#include "dutylamp/exchange/redirect.hpp"

#include <gtest/gtest.h>

namespace dutylamp {
namespace {

Url url(const char* text) {
  auto parsed = parseUrl(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  return parsed ? *parsed : Url{};
}

TEST(RedirectRules, FollowOnlyTheFiveCodes) {
  for (const int code : {300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 200}) {
    SCOPED_TRACE(code);
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    EXPECT_EQ(isRedirect(code), redirect);
    EXPECT_EQ(needsLocation(code), redirect && code < 307);
  }
}

TEST(RedirectRules, RefererIsThePreviousUrlExceptFromHttpsToHttp) {
  EXPECT_EQ(refererFor(url("http://u:p@a/x#f"), url("https://b/")),
            std::optional<std::string>("http://a/x"));
  EXPECT_EQ(refererFor(url("https://a/x"), url("https://b/")),
            std::optional<std::string>("https://a/x"));
  EXPECT_EQ(refererFor(url("https://a/x"), url("http://a/x")), std::nullopt);
}

}  // namespace
}  // namespace dutylamp
