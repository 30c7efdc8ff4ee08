// The redirect rules: which responses are followed, and the Referer of a
// follow-up.
#include "dutylamp/exchange/redirect.hpp"

#include <gtest/gtest.h>

#include "parsed_url.hpp"

namespace dutylamp {
namespace {

TEST(RedirectRules, FollowOnlyTheFiveCodes) {
  for (const int code : {300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 200}) {
    SCOPED_TRACE(code);
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    EXPECT_EQ(isRedirect(code), redirect);
    EXPECT_EQ(needsLocation(code), redirect && code < 307);
  }
}

TEST(RedirectRules, RefererIsThePreviousUrlExceptFromHttpsToHttp) {
  EXPECT_EQ(refererFor(parsedUrl("http://u:p@a/x#f"), parsedUrl("https://b/")),
            std::optional<std::string>("http://a/x"));
  EXPECT_EQ(refererFor(parsedUrl("https://a/x"), parsedUrl("https://b/")),
            std::optional<std::string>("https://a/x"));
  EXPECT_EQ(refererFor(parsedUrl("https://a/x"), parsedUrl("http://a/x")), std::nullopt);
}

}  // namespace
}  // namespace dutylamp
