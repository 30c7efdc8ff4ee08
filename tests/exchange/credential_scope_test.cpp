// The credential rule along a request chain: same host and port or a
// subdomain, never again once dropped, and never in clear after https.
#include "dutylamp/exchange/credential_scope.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "parsed_url.hpp"

namespace dutylamp {
namespace {

TEST(CredentialScope, GoesOnlyToTheSameHostAndPortOrASubdomain) {
  const struct {
    const char* from;
    const char* to;
    bool keep;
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
      {"https://roster.example/a", "https://eu.roster.example/b", true},
      // Started on https: never on to plain http, the same host and port included.
      {"https://roster.example:8080/a", "http://roster.example:8080/b", false},
      {"https://roster.example/a", "http://eu.roster.example/b", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    CredentialScope scope(parsedUrl(c.from));
    EXPECT_TRUE(scope.allows()) << "the first request carries them";
    scope.follow(parsedUrl(c.to));
    EXPECT_EQ(scope.allows(), c.keep);
  }
}

// Each step is judged from the URL before it, and a drop is for good.
TEST(CredentialScope, JudgesEachStepAndNeverTakesThemBackOnceDropped) {
  const struct {
    const char* name;
    std::vector<const char*> chain;
    std::vector<bool> carried;  // for each request of the chain
  } kCases[] = {
      {"a subdomain of a subdomain",
       {"http://roster.example/", "http://eu.roster.example/", "http://a.eu.roster.example/"},
       {true, true, true}},
      {"back to the parent of the step before",
       {"http://roster.example/", "http://eu.roster.example/", "http://roster.example/"},
       {true, true, false}},
      {"away and back",
       {"http://roster.example/", "http://other.example/", "http://roster.example/"},
       {true, false, false}},
      {"into clear and back to https",
       {"https://roster.example/", "http://roster.example:443/", "https://roster.example/"},
       {true, false, false}},
      {"a plain http chain may go on to https and back",
       {"http://roster.example/", "https://eu.roster.example/", "http://a.eu.roster.example/"},
       {true, true, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.chain.size(), c.carried.size());
    CredentialScope scope(parsedUrl(c.chain.front()));
    for (std::size_t i = 0; i < c.chain.size(); ++i) {
      SCOPED_TRACE(c.chain[i]);
      if (i > 0) scope.follow(parsedUrl(c.chain[i]));
      EXPECT_EQ(scope.allows(), c.carried[i]);
    }
  }
}

}  // namespace
}  // namespace dutylamp
