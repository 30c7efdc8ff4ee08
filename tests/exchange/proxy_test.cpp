// The proxy choice: which variable counts, how values are read, the CGI
// refusal, loopback and the no-proxy list forms.
#include "dutylamp/exchange/proxy.hpp"

#include <gtest/gtest.h>

#include "parsed_url.hpp"

namespace dutylamp {
namespace {

TEST(ReadProxySettings, UpperCaseWinsAndEmptyCountsAsUnset) {
  const ProxySettings settings =
      readProxySettings(Environment(Environment::Variables{{"HTTP_PROXY", ""},
                                                           {"http_proxy", "lower:1"},
                                                           {"HTTPS_PROXY", "upper:2"},
                                                           {"https_proxy", "lower:2"},
                                                           {"NO_PROXY", "a"},
                                                           {"no_proxy", "b"}}));
  EXPECT_EQ(settings.http, "lower:1");
  EXPECT_EQ(settings.httpVariable, "http_proxy");
  EXPECT_EQ(settings.https, "upper:2");
  EXPECT_EQ(settings.httpsVariable, "HTTPS_PROXY");
  EXPECT_EQ(settings.noProxy, "a");
  EXPECT_FALSE(settings.cgi);
  EXPECT_TRUE(readProxySettings(Environment(Environment::Variables{{"REQUEST_METHOD", ""}})).cgi);
}

TEST(ChooseProxy, ReadsTheValueAsAUrl) {
  const struct {
    const char* value;
    const char* url;            // "" direct
    const char* authorization;  // "" none
  } kCases[] = {
      {"proxy.example:3128", "http://proxy.example:3128", ""},
      {"http://proxy.example", "http://proxy.example:80", ""},
      {"HTTP://Proxy.Example:8/some/path", "http://Proxy.Example:8", ""},
      {"http://[::1]:3128", "http://[::1]:3128", ""},
      {"http://u%40x:p%3Aw@proxy:1", "http://proxy:1", "Basic dUB4OnA6dw=="},  // "u@x:p:w", decoded
      {"u:@proxy:1", "http://proxy:1", "Basic dTo="},  // an empty password is a password
      {"u@proxy:1", "http://proxy:1", ""},             // a user alone is not credentials
      {"u%zz%4:p%@proxy:1", "http://proxy:1", "Basic dSV6eiU0OnAl"},  // "u%zz%4:p%": no escapes
      {"u%C3%A9:%FF@proxy:1", "http://proxy:1", "Basic dcOpOv8="},    // bytes above 0x7f pass
      {"http://proxy:99999", "", ""},                                 // unparseable: ignored
      {"http://", "", ""},
      {"proxy with space", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    ProxySettings settings;
    settings.http = c.value;
    settings.httpVariable = "HTTP_PROXY";
    const auto route = chooseProxy(settings, parsedUrl("http://roster.example/x"));
    ASSERT_TRUE(route) << route.error();
    EXPECT_EQ(route->url, c.url);
    EXPECT_EQ(route->authorization, c.authorization);
  }
}

TEST(ChooseProxy, HttpsUsesItsOwnVariable) {
  ProxySettings settings;
  settings.http = "plain:1";
  settings.https = "secure:2";
  EXPECT_EQ(chooseProxy(settings, parsedUrl("http://h/"))->url, "http://plain:1");
  EXPECT_EQ(chooseProxy(settings, parsedUrl("https://h/"))->url, "http://secure:2");
  settings.https.clear();
  EXPECT_EQ(chooseProxy(settings, parsedUrl("https://h/"))->url, "");
}

TEST(ChooseProxy, RefusesAConfiguredProxyInACgiProgramEvenWhenBypassed) {
  ProxySettings settings;
  settings.http = "user:pw@proxy:1";
  settings.httpVariable = "http_proxy";
  settings.noProxy = "*";
  settings.cgi = true;
  for (const char* url : {"http://roster.example/", "http://127.0.0.1/", "http://localhost/"}) {
    SCOPED_TRACE(url);
    const auto route = chooseProxy(settings, parsedUrl(url));
    ASSERT_FALSE(route);
    EXPECT_EQ(route.error(),
              "http_proxy is not used in a CGI environment (REQUEST_METHOD is set); refusing the "
              "request");
  }
  settings.http = "http://proxy:99999";  // ignored anyway, so nothing to refuse
  EXPECT_TRUE(chooseProxy(settings, parsedUrl("http://roster.example/")));
}

TEST(ChooseProxy, RefusesOtherProxySchemesWithoutShowingCredentials) {
  ProxySettings settings;
  settings.http = "socks5://u:secret@proxy:1080";
  settings.httpVariable = "HTTP_PROXY";
  const auto route = chooseProxy(settings, parsedUrl("http://roster.example/"));
  ASSERT_FALSE(route);
  EXPECT_EQ(route.error(), "the proxy scheme 'socks5' in HTTP_PROXY is not supported (only http)");
}

// The rule DUTYLAMP_USER and DUTYLAMP_PASSWORD keep: a ':' would move the
// rest of the user name into the password, and a control byte, which
// libcurl's own decoding refuses, would send no credentials at all.
TEST(ChooseProxy, RefusesCredentialsBasicCannotCarryWithoutShowingThem) {
  const std::string colon = " must not contain ':', which ends the user name in Basic credentials";
  const std::string control =
      " must not contain control characters (bytes 0x00 to 0x1f and 0x7f), which Basic "
      "credentials cannot carry";
  const struct {
    const char* value;
    const char* variable;
    const char* target;
    std::string error;
  } kCases[] = {
      {"http://a%3Ab:pw@proxy:1", "HTTP_PROXY", "http://roster.example/",
       "the user name in HTTP_PROXY" + colon},
      {"http://us%0Aer:pw@proxy:1", "http_proxy", "http://roster.example/",
       "the user name in http_proxy" + control},
      {"us%0der:pw@proxy:1", "HTTPS_PROXY", "https://roster.example/",
       "the user name in HTTPS_PROXY" + control},
      {"http://us%00er:pw@proxy:1", "https_proxy", "https://roster.example/",
       "the user name in https_proxy" + control},
      {"http://user:p%0Aw@proxy:1", "HTTP_PROXY", "http://roster.example/",
       "the password in HTTP_PROXY" + control},
      {"http://user:p%7Fw@proxy:1", "HTTP_PROXY", "http://roster.example/",
       "the password in HTTP_PROXY" + control},
      {"http://user:p%09w@proxy:1", "HTTP_PROXY", "http://roster.example/",
       "the password in HTTP_PROXY" + control},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    ProxySettings settings;
    const bool https = std::string_view(c.target).starts_with("https:");
    (https ? settings.https : settings.http) = c.value;
    (https ? settings.httpsVariable : settings.httpVariable) = c.variable;
    const auto route = chooseProxy(settings, parsedUrl(c.target));
    ASSERT_FALSE(route);
    EXPECT_EQ(route.error(), c.error);
  }
  // Credentials never sent are not judged.
  ProxySettings bypassed;
  bypassed.http = "http://a%3Ab:pw@proxy:1";
  bypassed.noProxy = "roster.example";
  const auto direct = chooseProxy(bypassed, parsedUrl("http://roster.example/"));
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->url, "");
}

TEST(ChooseProxy, GoesDirectToLoopbackAndNoProxyMatches) {
  const struct {
    const char* url;
    const char* noProxy;
    bool direct;
  } kCases[] = {
      {"http://localhost:8080/", "", true},
      {"http://127.0.0.1/", "", true},
      {"http://127.200.3.4/", "", true},
      {"http://[::1]/", "", true},
      {"http://128.0.0.1/", "", false},
      {"http://a.localhost/", "", false},  // only the name itself
      {"http://roster.example/", "other.example", false},
      {"http://roster.example/", "roster.example", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    ProxySettings settings;
    settings.http = "proxy:1";
    settings.noProxy = c.noProxy;
    const auto route = chooseProxy(settings, parsedUrl(c.url));
    ASSERT_TRUE(route) << route.error();
    EXPECT_EQ(route->url.empty(), c.direct);
  }
}

TEST(MatchesNoProxy, KnowsEveryEntryForm) {
  const struct {
    const char* list;
    const char* host;
    unsigned port;
    bool match;
  } kCases[] = {
      {"*", "anything.example", 80, true},
      {" roster.example , other", "other", 80, true},  // trimmed
      {"ROSTER.Example", "roster.example", 80, true},  // case-insensitive
      {"roster.example", "a.b.roster.example", 80, true},
      {"roster.example", "xroster.example", 80, false},
      {".roster.example", "roster.example", 80, false},  // subdomains only
      {".roster.example", "a.roster.example", 80, true},
      {"*.roster.example", "roster.example", 80, false},
      {"*.roster.example", "a.roster.example", 80, true},
      {"roster.example:8080", "roster.example", 8080, true},
      {"roster.example:8080", "roster.example", 80, false},
      {"roster.example:http", "roster.example", 80, false},  // a port is digits
      {"10.1.2.3", "10.1.2.3", 80, true},
      {"10.1.2.3", "10.1.2.4", 80, false},
      {"10.1.2.3:81", "10.1.2.3", 81, true},
      {"10.0.0.0/8", "10.200.0.1", 80, true},
      {"10.0.0.0/8", "11.0.0.1", 80, false},
      {"10.0.0.0/8:81", "10.200.0.1", 80, false},
      {"192.168.4.0/23", "192.168.5.200", 80, true},
      {"192.168.4.0/23", "192.168.6.1", 80, false},
      {"10.0.0.0/33", "10.0.0.1", 80, false},  // no such block
      {"0.0.0.0/0", "1.2.3.4", 80, true},
      {"0.0.0.0/0", "roster.example", 80, false},  // blocks hold addresses, not names
      {"2001:db8::/32", "2001:db8:1::5", 80, true},
      {"2001:db8::/32", "2001:db9::5", 80, false},
      {"2001:db8::5", "2001:db8::5", 80, true},
      {"2001:DB8:0::5", "2001:db8::5", 80, true},  // compared as addresses
      {"[2001:db8::5]:81", "2001:db8::5", 81, true},
      {"[2001:db8::5]:81", "2001:db8::5", 80, false},
      {"10.0.0.0/8", "2001:db8::5", 80, false},  // other family
      {"", "roster.example", 80, false},
      {" , ,", "roster.example", 80, false},
      {".", "roster.example", 80, false},
      {"[::1", "::1", 80, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(matchesNoProxy(c.list, c.host, c.port), c.match);
  }
}

}  // namespace
}  // namespace dutylamp
