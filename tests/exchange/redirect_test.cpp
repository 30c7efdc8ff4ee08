// The redirect rules: which responses are followed, and the credentials
// and Referer of a follow-up.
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

TEST(RedirectRules, AuthorizationStaysWithTheSameHostAndPortOrASubdomain) {
  const struct {
    const char* from;
    const char* to;
    bool keep;
    bool startedOnHttps = false;
  } kCases[] = {
      {"http://roster.example/a", "http://ROSTER.example:80/b", true},
      {"http://roster.example/a", "http://roster.example:8080/b", false},
      {"http://roster.example/a", "https://roster.example/b", false},  // port 80 against 443
      {"http://roster.example/a", "https://eu.roster.example:8443/b", true},
      {"http://roster.example/a", "http://example/b", false},  // a parent domain
      {"http://roster.example/a", "http://evilroster.example/b", false},
      {"http://eu.roster.example/a", "http://roster.example/b", false},
      {"http://10.0.0.1/a", "http://10.0.0.1/b", true},
      {"http://0.0.1/a", "http://10.0.0.1/b", false},  // addresses have no subdomains
      {"http://[::1]:81/a", "http://[::1]:81/b", true},
      // A chain that started on https keeps them off plain http, even from
      // an http URL the rule above let them reach.
      {"https://roster.example/a", "https://eu.roster.example/b", true, true},
      {"https://roster.example:8080/a", "http://roster.example:8080/b", false, true},
      {"https://roster.example/a", "http://eu.roster.example/b", false, true},
      {"http://roster.example/a", "http://roster.example/b", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + (c.startedOnHttps ? " (https chain)" : ""));
    EXPECT_EQ(keepsAuthorization(url(c.from), url(c.to), c.startedOnHttps), c.keep);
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
