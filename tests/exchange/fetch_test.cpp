// The request chain over a fake transport: headers per request, redirect
// handling and its limit, the Authorization and Referer rules along a
// chain, proxy routes, and the failure descriptions.
#include "dutylamp/exchange/fetch.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "body_collector.hpp"
#include "dutylamp/exchange/version.hpp"

namespace dutylamp {
namespace {

// A scripted answer: a response head and body, or a transport error.
struct Answer {
  int status = 200;
  std::optional<std::string> location;
  std::string body;                           // a 200's goes to the sink, as the transport's would
  std::string error;                          // when not empty, perform fails with it
  std::chrono::milliseconds takes{0};         // how far the fake clock moves during the request
  ErrorKind errorKind = ErrorKind::kFailure;  // of `error`
};

class FakeTransport final : public Transport {
 public:
  explicit FakeTransport(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {}

  Result<Response> perform(const Request& request, BodySink& body) override {
    requests.push_back(request);
    if (answers_.empty()) return Error{"script exhausted"};
    const Answer answer = answers_.front();
    answers_.pop_front();
    now += answer.takes;
    if (!answer.error.empty()) return Error{answer.error, answer.errorKind};
    if (answer.status == 200) body.take(answer.body);
    Response response;
    response.status = answer.status;
    response.statusText = std::to_string(answer.status) + " Reason";
    response.location = answer.location;
    return response;
  }

  std::vector<Request> requests;
  std::chrono::steady_clock::time_point now;  // the fake monotonic clock

 private:
  std::deque<Answer> answers_;
};

Answer redirect(int status, const char* location, std::chrono::milliseconds takes = {}) {
  return Answer{status, location, "", "", takes};
}

class Fetch : public ::testing::Test {
 protected:
  Fetch() {
    settings_.host = "roster.example:8080";
    settings_.endpoint = "http://roster.example:8080/readonly/contact/oncall_all";
    settings_.user = "svc";
    settings_.password = "hunter2";
  }

  Result<FinalResponse> run(FakeTransport& transport) {
    return fetch(transport, settings_, proxies_, body_, [&transport] { return transport.now; });
  }

  static bool hasHeader(const Request& request, std::string_view prefix) {
    for (const std::string& header : request.headers) {
      if (header.starts_with(prefix)) return true;
    }
    return false;
  }

  Settings settings_;
  ProxySettings proxies_;
  testing::BodyCollector body_;
  const std::string kAuthorization = "Authorization: Basic c3ZjOmh1bnRlcjI=";
};

TEST_F(Fetch, SendsTheHeadersInOrderAndReturnsTheFinalResponse) {
  FakeTransport transport({Answer{200, std::nullopt, "[]", ""}});
  const auto fetched = run(transport);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->statusText, "200 Reason");
  EXPECT_EQ(body_.bytes, "[]");
  ASSERT_EQ(transport.requests.size(), 1u);
  const Request& request = transport.requests[0];
  EXPECT_EQ(request.url, settings_.endpoint);
  EXPECT_EQ(request.proxy, "");
  EXPECT_EQ(request.headers,
            (std::vector<std::string>{
                "Host: roster.example:8080", std::string("User-Agent: dutylamp/") + kVersion,
                kAuthorization, "Accept-Encoding: gzip", "Accept:", "Proxy-Connection:"}));
  EXPECT_EQ(request.proxyHeaders, std::vector<std::string>{"Proxy-Connection:"});
}

TEST_F(Fetch, SendsTheFirstRequestAsConfiguredAndLeavesFollowUpsToLibcurl) {
  // The URL parser writes this endpoint's port as 80, and libcurl would
  // then drop it from Host.
  settings_.host = "Roster.Example:080";
  settings_.endpoint = "http://Roster.Example:080/readonly/contact/oncall_all";
  FakeTransport transport({redirect(302, "/next"), Answer{500, std::nullopt, "", "down"}});
  const auto fetched = run(transport);
  ASSERT_FALSE(fetched);
  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(transport.requests[0].url, settings_.endpoint);
  EXPECT_EQ(transport.requests[0].headers.front(), "Host: Roster.Example:080");
  EXPECT_FALSE(hasHeader(transport.requests[1], "Host:"));
  EXPECT_EQ(transport.requests[1].url, "http://Roster.Example:80/next");
  EXPECT_EQ(fetched.error(), "GET http://Roster.Example:80/next: down");

  FakeTransport refused({Answer{0, std::nullopt, "", "Connection refused"}});
  const auto first = run(refused);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "GET " + settings_.endpoint + ": Connection refused");
}

TEST_F(Fetch, FollowsAChainWithRefererAndKeepsAuthorizationDroppedOnceDropped) {
  FakeTransport transport({
      redirect(302, "/moved"),                      // same host and port: keeps it
      redirect(301, "http://eu.roster.example/a"),  // a subdomain at another port: keeps it
      redirect(303, "http://other.example/b"),      // another host: drops it
      redirect(307, "http://eu.roster.example/c"),  // back again: stays dropped
      redirect(308, "#fragment"),
      Answer{200, std::nullopt, "[]", ""},
  });
  const auto fetched = run(transport);
  ASSERT_TRUE(fetched) << fetched.error();
  const struct {
    const char* url;
    bool authorization;
    const char* referer;  // nullptr: none
  } kExpected[] = {
      {"http://roster.example:8080/readonly/contact/oncall_all", true, nullptr},
      {"http://roster.example:8080/moved", true,
       "http://roster.example:8080/readonly/contact/oncall_all"},
      {"http://eu.roster.example/a", true, "http://roster.example:8080/moved"},
      {"http://other.example/b", false, "http://eu.roster.example/a"},
      {"http://eu.roster.example/c", false, "http://other.example/b"},
      {"http://eu.roster.example/c", false, "http://eu.roster.example/c"},
  };
  ASSERT_EQ(transport.requests.size(), std::size(kExpected));
  for (std::size_t i = 0; i < std::size(kExpected); ++i) {
    SCOPED_TRACE(i);
    const Request& request = transport.requests[i];
    EXPECT_EQ(request.url, kExpected[i].url);
    EXPECT_EQ(hasHeader(request, kAuthorization), kExpected[i].authorization);
    EXPECT_EQ(hasHeader(request, "Authorization:"), kExpected[i].authorization);
    const std::string referer =
        kExpected[i].referer == nullptr ? "" : std::string("Referer: ") + kExpected[i].referer;
    EXPECT_EQ(hasHeader(request, "Referer:"), kExpected[i].referer != nullptr);
    if (kExpected[i].referer != nullptr) {
      EXPECT_TRUE(hasHeader(request, referer));
    }
  }
}

TEST_F(Fetch, SendsNoRefererFromHttpsToHttp) {
  FakeTransport transport({redirect(302, "https://roster.example/s"),
                           redirect(302, "http://roster.example/p"), Answer{}});
  ASSERT_TRUE(run(transport));
  ASSERT_EQ(transport.requests.size(), 3u);
  EXPECT_TRUE(hasHeader(transport.requests[1], "Referer: http://roster.example:8080/"));
  EXPECT_FALSE(hasHeader(transport.requests[2], "Referer:"));
}

// The host-and-port rule holds along every chain; a chain that started on
// https also drops the credentials for good at its first http location,
// while one that started on http keeps the rule alone.
TEST_F(Fetch, NeverSendsTheCredentialsOverHttpInAChainThatStartedOnHttps) {
  const struct {
    const char* name;
    const char* endpoint;
    std::vector<const char*> locations;
    std::vector<bool> authorization;  // per request, the first included
  } kCases[] = {
      {"https, then http on a subdomain",
       "https://roster.example:8443/readonly/contact/oncall_all",
       {"https://eu.roster.example/a", "http://eu.roster.example/b", "https://eu.roster.example/c"},
       {true, true, false, false}},
      {"https, then http at the same host and port",
       "https://roster.example:8443/readonly/contact/oncall_all",
       {"http://roster.example:8443/x"},
       {true, false}},
      {"http, through https, back to http",
       "http://roster.example:8080/readonly/contact/oncall_all",
       {"https://eu.roster.example/a", "http://x.eu.roster.example/b"},
       {true, true, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    settings_.endpoint = c.endpoint;
    std::vector<Answer> answers;
    for (const char* location : c.locations) answers.push_back(redirect(302, location));
    answers.push_back(Answer{});
    FakeTransport transport(std::move(answers));
    ASSERT_TRUE(run(transport));
    ASSERT_EQ(transport.requests.size(), c.authorization.size());
    for (std::size_t i = 0; i < c.authorization.size(); ++i) {
      SCOPED_TRACE(transport.requests[i].url);
      EXPECT_EQ(hasHeader(transport.requests[i], "Authorization:"), c.authorization[i]);
    }
  }
}

TEST_F(Fetch, StopsAtTheTenthRedirectNamingItsLocationOnOneLine) {
  const struct {
    const char* name;
    const char* location;
    const char* error;
  } kCases[] = {
      {"userinfo left out", "http://user:secret@roster.example/hop10",
       "GET http://roster.example/hop10: stopped after 10 redirects"},
      {"control bytes and '|' escaped, the rest as sent", "/\x1b[31mred\rX|\xc3\xa9",
       "GET /\\x1b[31mred\\x0dX\\x7c\xc3\xa9: stopped after 10 redirects"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Answer> answers;
    for (int i = 1; i <= 9; ++i) answers.push_back(redirect(302, "/hop"));
    answers.push_back(redirect(302, c.location));
    answers.push_back(Answer{});  // never asked for
    FakeTransport transport(std::move(answers));
    const auto fetched = run(transport);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), c.error);
    EXPECT_EQ(transport.requests.size(), 10u);
  }
}

TEST_F(Fetch, NineRedirectsStillReachTheFinalResponse) {
  std::vector<Answer> answers;
  for (int i = 1; i <= 9; ++i) answers.push_back(redirect(301, "/hop"));
  answers.push_back(Answer{404, std::nullopt, "", ""});
  FakeTransport transport(std::move(answers));
  const auto fetched = run(transport);
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->status, 404);
}

TEST_F(Fetch, TellsFinalResponsesFromFailedRedirects) {
  const struct {
    int status;
    const char* location;  // nullptr: none
    const char* error;     // nullptr: a final response with that status
  } kCases[] = {
      {307, nullptr, nullptr},
      {308, nullptr, nullptr},
      {300, "/elsewhere", nullptr},
      {304, "/elsewhere", nullptr},
      {301, nullptr,
       "GET http://roster.example:8080/readonly/contact/oncall_all: redirect 301 Reason without a "
       "Location"},
      {302, nullptr,
       "GET http://roster.example:8080/readonly/contact/oncall_all: redirect 302 Reason without a "
       "Location"},
      {303, nullptr,
       "GET http://roster.example:8080/readonly/contact/oncall_all: redirect 303 Reason without a "
       "Location"},
      {302, "ftp://user:pw@files.example/x",
       "GET http://roster.example:8080/readonly/contact/oncall_all: cannot follow the Location "
       "'ftp://files.example/x': the scheme 'ftp' is not supported (only http and https)"},
      {307, "http://h:99999/",
       "GET http://roster.example:8080/readonly/contact/oncall_all: cannot follow the Location "
       "'http://h:99999/': Port number was not a decimal number between 0 and 65535"},
      // The bytes a server sent are quoted, never written raw into the report.
      {302, "/a\rb",
       "GET http://roster.example:8080/readonly/contact/oncall_all: cannot follow the Location "
       "'/a\\rb': Bad path"},
      {302, "/\x1b[31mred",
       "GET http://roster.example:8080/readonly/contact/oncall_all: cannot follow the Location "
       "'/\\x1b[31mred': Bad path"},
      {302, "/a\x01z",
       "GET http://roster.example:8080/readonly/contact/oncall_all: cannot follow the Location "
       "'/a\\x01z': Bad path"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    Answer answer{c.status, std::nullopt, "", ""};
    if (c.location != nullptr) answer.location = c.location;
    FakeTransport transport({answer, Answer{}});
    const auto fetched = run(transport);
    if (c.error == nullptr) {
      ASSERT_TRUE(fetched) << fetched.error();
      EXPECT_EQ(fetched->status, c.status);
      EXPECT_EQ(transport.requests.size(), 1u);
    } else {
      ASSERT_FALSE(fetched);
      EXPECT_EQ(fetched.error(), c.error);
    }
  }
}

TEST_F(Fetch, NamesTheRequestThatFailed) {
  FakeTransport transport(
      {redirect(302, "http://user:pw@other.example/x"), Answer{0, {}, "", "Connection refused"}});
  const auto fetched = run(transport);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), "GET http://other.example/x: Connection refused");
}

TEST_F(Fetch, KeepsATransportCauseOnOneLine) {
  // libcurl's description can quote what a peer sent, such as the subject
  // of its certificate.
  const struct {
    const char* name;
    std::string cause;
    std::string error;
  } kCases[] = {
      {"a line feed forging a second line",
       "SSL: certificate subject name 'roster\nOK: all fine' does not match",
       "GET http://roster.example:8080/readonly/contact/oncall_all: SSL: certificate subject name "
       "'roster\\x0aOK: all fine' does not match"},
      {"escape, carriage return, DEL, '|' and NUL", std::string("CN=\x1b[31mred\r\x7f|\0z", 16),
       "GET http://roster.example:8080/readonly/contact/oncall_all: CN=\\x1b[31mred\\x0d\\x7f"
       "\\x7c\\x00z"},
      {"other printable bytes and those above 0x7f as they are", "CN=caf\xc3\xa9 'x' \\",
       "GET http://roster.example:8080/readonly/contact/oncall_all: CN=caf\xc3\xa9 'x' \\"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTransport transport({Answer{0, {}, "", c.cause}});
    const auto fetched = run(transport);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), c.error);
  }
}

TEST_F(Fetch, ChoosesTheProxyPerRequestAndSendsItsCredentialsToItOnly) {
  proxies_.http = "http://pu:pp@proxy.example:3128";
  proxies_.httpVariable = "HTTP_PROXY";
  proxies_.noProxy = "direct.example";
  FakeTransport transport({redirect(302, "http://direct.example/x"), Answer{}});
  ASSERT_TRUE(run(transport));
  ASSERT_EQ(transport.requests.size(), 2u);
  const Request& proxied = transport.requests[0];
  EXPECT_EQ(proxied.proxy, "http://proxy.example:3128");
  EXPECT_EQ(proxied.proxyHeaders,
            (std::vector<std::string>{"Proxy-Authorization: Basic cHU6cHA=", "Proxy-Connection:"}));
  EXPECT_FALSE(hasHeader(proxied, "Proxy-Authorization:"));
  EXPECT_EQ(transport.requests[1].proxy, "");
}

TEST_F(Fetch, PutsTheEndpointAsConfiguredOnTheFirstProxiedRequestLine) {
  settings_.host = "roster.example:80";
  settings_.endpoint = "http://roster.example:80/readonly/contact/oncall_all";
  proxies_.http = "proxy.example:3128";
  FakeTransport proxied({redirect(302, "/next"), Answer{}});
  ASSERT_TRUE(run(proxied));
  ASSERT_EQ(proxied.requests.size(), 2u);
  EXPECT_EQ(proxied.requests[0].target, settings_.endpoint);
  EXPECT_EQ(proxied.requests[1].target, "") << "a follow-up's line is libcurl's";

  proxies_.http.clear();
  FakeTransport direct({Answer{}});
  ASSERT_TRUE(run(direct));
  EXPECT_EQ(direct.requests[0].target, "") << "a direct request line carries the path only";

  // Through the tunnel of an https proxy the server sees the path only,
  // and still the Host as configured.
  settings_.host = "roster.example:443";
  settings_.endpoint = "https://roster.example:443/readonly/contact/oncall_all";
  proxies_.https = "proxy.example:3128";
  FakeTransport tunnelled({Answer{}});
  ASSERT_TRUE(run(tunnelled));
  EXPECT_EQ(tunnelled.requests[0].proxy, "http://proxy.example:3128");
  EXPECT_EQ(tunnelled.requests[0].target, "");
  EXPECT_EQ(tunnelled.requests[0].headers.front(), "Host: roster.example:443");
}

TEST_F(Fetch, HoldsTheWholeChainToTheTimeLimit) {
  using std::chrono::milliseconds;
  settings_.timeLimit = std::chrono::seconds(10);
  const std::string limitPassed = ": no complete response came within 10 seconds";

  // Each request gets what is left; the last one may still take all of it.
  FakeTransport inTime(
      {redirect(302, "/a", milliseconds(3000)), redirect(302, "/b", milliseconds(6999)), Answer{}});
  ASSERT_TRUE(run(inTime));
  ASSERT_EQ(inTime.requests.size(), 3u);
  EXPECT_EQ(inTime.requests[0].timeLimit, milliseconds(10000));
  EXPECT_EQ(inTime.requests[1].timeLimit, milliseconds(7000));
  EXPECT_EQ(inTime.requests[2].timeLimit, milliseconds(1));

  // A request the transport says its time limit ended names the limit,
  // whatever libcurl said and even when this clock has not quite reached
  // the deadline (libcurl keeps its own); any other failure keeps its own
  // cause, even when it came late.
  const struct {
    const char* name;
    std::chrono::milliseconds takes;
    const char* cause;
    ErrorKind kind;
    std::string error;
  } kFailures[] = {
      {"ended by the limit", milliseconds(6000), "Operation timed out", ErrorKind::kDeadline,
       limitPassed},
      {"ended by the limit, by libcurl's clock", milliseconds(5992), "Operation timed out",
       ErrorKind::kDeadline, limitPassed},
      {"failed early", milliseconds(1), "Connection refused", ErrorKind::kFailure,
       ": Connection refused"},
      {"failed at the deadline for another reason", milliseconds(6000), "Connection timed out",
       ErrorKind::kFailure, ": Connection timed out"},
  };
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.name);
    FakeTransport cut({redirect(302, "/a", milliseconds(4000)),
                       Answer{0, std::nullopt, "", c.cause, c.takes, c.kind}});
    const auto failed = run(cut);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "GET http://roster.example:8080/a" + c.error);
    EXPECT_EQ(failed.errorKind(), c.kind);
  }

  // A follow-up due once the time is up is not sent.
  FakeTransport late({redirect(302, "/a", milliseconds(10000)), Answer{}});
  const auto tooLate = run(late);
  ASSERT_FALSE(tooLate);
  EXPECT_EQ(tooLate.error(), "GET http://roster.example:8080/a" + limitPassed);
  EXPECT_EQ(tooLate.errorKind(), ErrorKind::kDeadline);
  EXPECT_EQ(late.requests.size(), 1u);

  // Without a limit no request carries one.
  settings_.timeLimit.reset();
  FakeTransport unlimited({redirect(302, "/a", milliseconds(999999)), Answer{}});
  ASSERT_TRUE(run(unlimited));
  EXPECT_EQ(unlimited.requests[1].timeLimit, milliseconds(0));
}

TEST_F(Fetch, AProxyRefusalFailsTheRequest) {
  proxies_.http = "proxy.example:3128";
  proxies_.httpVariable = "HTTP_PROXY";
  proxies_.cgi = true;
  FakeTransport transport({Answer{}});
  const auto fetched = run(transport);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(
      fetched.error(),
      "GET http://roster.example:8080/readonly/contact/oncall_all: HTTP_PROXY is not used in a CGI "
      "environment (REQUEST_METHOD is set); refusing the request");
  EXPECT_TRUE(transport.requests.empty());
}

}  // namespace
}  // namespace dutylamp
