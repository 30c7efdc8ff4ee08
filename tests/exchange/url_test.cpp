// URLs along a redirect chain: parsing, Location resolution, userinfo
// removal, and the host rules the exchange shares: host and port, address
// or name, subdomain.
#include "dutylamp/exchange/url.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "parsed_url.hpp"

namespace dutylamp {
namespace {

TEST(ParseUrl, DropsUserinfoAndFragmentAndKnowsThePort) {
  const Url plain = parsedUrl("http://Roster.Example/a?b#c");
  EXPECT_EQ(plain.text, "http://Roster.Example/a?b");
  EXPECT_EQ(plain.scheme, "http");
  EXPECT_EQ(plain.host, "roster.example");
  EXPECT_EQ(plain.port, 80u);
  const Url secure = parsedUrl("HTTPS://user:pw@[2001:DB8::1]/");
  EXPECT_EQ(secure.text, "https://[2001:DB8::1]/");
  EXPECT_EQ(secure.host, "2001:db8::1");
  EXPECT_EQ(secure.port, 443u);
  EXPECT_EQ(parsedUrl("http://h:8080/").port, 8080u);

  const auto ftp = parseUrl("ftp://h/");
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error(), "the scheme 'ftp' is not supported (only http and https)");
}

TEST(ResolveLocation, ResolvesAgainstTheCurrentUrl) {
  const Url base = parsedUrl("http://roster.example:8080/a/b/c?q=1");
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
  const Url base = parsedUrl("http://roster.example/a");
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

TEST(SplitHostPort, SplitsAtTheColonOutsideBrackets) {
  const struct {
    const char* text;
    const char* host;
    const char* port;  // nullptr: none written
    bool bracketed;
  } kCases[] = {
      {"roster.example", "roster.example", nullptr, false},
      {"roster.example:8080", "roster.example", "8080", false},
      {"roster.example:", "roster.example", "", false},  // written, if empty
      {":80", "", "80", false},
      {"10.0.0.1:81", "10.0.0.1", "81", false},
      {"2001:db8::5", "2001:db8::5", nullptr, false},  // bare IPv6: all host
      {"a:b:c", "a:b:c", nullptr, false},
      {"[2001:db8::5]", "2001:db8::5", nullptr, true},
      {"[2001:db8::5]:443", "2001:db8::5", "443", true},
      {"[::1]:", "::1", "", true},
      {"[]", "", nullptr, true},
      {"", "", nullptr, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto split = splitHostPort(c.text);
    ASSERT_TRUE(split) << split.error();
    EXPECT_EQ(split->host, c.host);
    EXPECT_EQ(split->port,
              c.port == nullptr ? std::nullopt : std::optional<std::string_view>(c.port));
    EXPECT_EQ(split->bracketed, c.bracketed);
  }
}

TEST(SplitHostPort, RefusesBracketsThatDoNotCloseOrAreFollowedByMore) {
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"[::1", "has '[' without ']'"},
      {"[::1]x", "has text after the IPv6 address that is not ':port'"},
      {"[::1]]:80", "has text after the IPv6 address that is not ':port'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto split = splitHostPort(c.text);
    ASSERT_FALSE(split);
    EXPECT_EQ(split.error(), c.error);
  }
}

TEST(ParseIpAddress, ReadsBothFamiliesAndNothingElse) {
  const struct {
    const char* text;
    std::size_t size;  // 0: not an address
    std::vector<std::uint8_t> leading;
  } kCases[] = {
      {"10.1.2.3", 4, {10, 1, 2, 3}},
      {"255.255.255.255", 4, {255, 255, 255, 255}},
      {"2001:DB8::5", 16, {0x20, 0x01, 0x0d, 0xb8}},
      {"::1", 16, {0, 0}},
      {"::ffff:10.1.2.3", 16, {0, 0}},
      {"10.1.2", 0, {}},  // inet_aton's short forms are no addresses here
      {"10.1.2.256", 0, {}},
      {"010.1.2.3", 0, {}},
      {"[::1]", 0, {}},
      {"fe80::1%eth0", 0, {}},
      {"roster.example", 0, {}},
      {"", 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto address = parseIpAddress(c.text);
    if (c.size == 0) {
      EXPECT_FALSE(address);
      continue;
    }
    ASSERT_TRUE(address);
    EXPECT_EQ(address->size, c.size);
    EXPECT_TRUE(std::equal(c.leading.begin(), c.leading.end(), address->bytes.begin()));
  }
  EXPECT_EQ(parseIpAddress("::1")->bytes[15], 1);
  EXPECT_EQ(parseIpAddress("2001:db8:0::5"), parseIpAddress("2001:DB8::5"));  // one value
  EXPECT_NE(parseIpAddress("0.0.0.1"), parseIpAddress("::1"));
}

TEST(IsSubdomainOf, NeedsADotBeforeTheDomain) {
  const struct {
    const char* host;
    const char* domain;
    bool subdomain;
  } kCases[] = {
      {"eu.roster.example", "roster.example", true},
      {"a.b.roster.example", "roster.example", true},
      {"roster.example", "roster.example", false},  // the domain itself
      {"evilroster.example", "roster.example", false},
      {"roster.example", "eu.roster.example", false},  // a parent
      {"x.example", "example", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.host) + " in " + c.domain);
    EXPECT_EQ(isSubdomainOf(c.host, c.domain), c.subdomain);
  }
}

}  // namespace
}  // namespace dutylamp
