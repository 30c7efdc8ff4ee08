// URLs along a redirect chain: parsing, Location resolution, userinfo
// removal, and the rules for Authorization and Referer.
#include "dutylamp/exchange/url.hpp"

#include <gtest/gtest.h>

#include "dutylamp/exchange/redirect.hpp"

namespace dutylamp {
namespace {

Url url(const char* text) {
  auto parsed = parseUrl(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  return parsed ? *parsed : Url{};
}

TEST(ParseUrl, DropsUserinfoAndFragmentAndKnowsThePort) {
  const Url plain = url("http://Roster.Example/a?b#c");
  EXPECT_EQ(plain.text, "http://Roster.Example/a?b");
  EXPECT_EQ(plain.scheme, "http");
  EXPECT_EQ(plain.host, "roster.example");
  EXPECT_EQ(plain.port, 80u);
  const Url secure = url("HTTPS://user:pw@[2001:DB8::1]/");
  EXPECT_EQ(secure.text, "https://[2001:DB8::1]/");
  EXPECT_EQ(secure.host, "2001:db8::1");
  EXPECT_EQ(secure.port, 443u);
  EXPECT_EQ(url("http://h:8080/").port, 8080u);

  const auto ftp = parseUrl("ftp://h/");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error(), "the scheme 'ftp' is not supported (only http and https)");
}

TEST(ResolveLocation, ResolvesAgainstTheCurrentUrl) {
  const Url base = url("http://roster.example:8080/a/b/c?q=1");
  const struct {
    const char* location;
    const char* result;
  } kCases[] = {
      {"/x", "http://roster.example:8080/x"},
      {"d", "http://roster.example:8080/a/b/d"},
      {"../d", "http://roster.example:8080/a/d"},
      {"?r=2", "http://roster.example:8080/a/b/c?r=2"},
      {"#part", "http://roster.example:8080/a/b/c?q=1"},  // the same resource
      {"//other.example/y", "http://other.example/y"},
      {"https://other.example/y#z", "https://other.example/y"},
      {"http://user:secret@other.example/y", "http://other.example/y"},
      {"/with space", "http://roster.example:8080/with%20space"},
      // Found by the Location fuzzer: the host as libcurl will connect to it.
      {"//%31%32%37.1/x", "http://127.0.0.1/x"},
      {"//%30", "http://0.0.0.0/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location);
    const auto next = resolveLocation(base, c.location);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->text, c.result);
  }
}

TEST(ResolveLocation, RefusesWhatCannotBeFollowed) {
  const Url base = url("http://roster.example/a");
  const struct {
    const char* location;
    const char* error;
  } kCases[] = {
      {"ftp://files.example/x", "the scheme 'ftp' is not supported (only http and https)"},
      {"mailto:x@example", "Unsupported URL scheme"},
      {"http://h:99999/", "Port number was not a decimal number between 0 and 65535"},
      {"http://h/a b", "Bad path"},
      {"//ro%7Fster.example/a", "Bad hostname"},  // found by the Location fuzzer
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location);
    const auto next = resolveLocation(base, c.location);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error(), c.error);
  }
}

TEST(WithoutUserinfo, RemovesCredentialsFromAuthoritiesOnly) {
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"http://user:secret@h/p", "http://h/p"},
      {"https://a@b@h:1/p?x@y", "https://h:1/p?x@y"},
      {"//user:secret@h", "//h"},
      {"http://h/p@q", "http://h/p@q"},
      {"/path//x@y", "/path//x@y"},  // a path, not an authority
      {"relative@thing", "relative@thing"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(withoutUserinfo(c.in), c.out);
  }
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
