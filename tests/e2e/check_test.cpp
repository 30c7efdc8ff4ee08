// The check as the scheduler runs it: the real binary, a cleared
// environment, and scripted loopback servers as the roster service, a
// second host and a proxy. Every run must print exactly its one report on
// standard output, nothing on standard error, never show a secret, and end
// with 0, 2 or 3.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support/check_process.hpp"
#include "support/loopback_only.hpp"
#include "support/loopback_server.hpp"
#include "support/report_lines.hpp"
#include "under_valgrind.hpp"

namespace dutylamp::testing {
namespace {

constexpr char kPassword[] = "hunter2-secret";
constexpr char kProxyPassword[] = "proxy-secret";
// "svc:hunter2-secret"
constexpr char kBasic[] = "Basic c3ZjOmh1bnRlcjItc2VjcmV0";
constexpr char kPath[] = "/readonly/contact/oncall_all";

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string ok(std::string_view body, Headers headers = {}) {
  return LoopbackServer::response(200, "OK", std::move(headers), body);
}
std::string redirect(int code, const std::string& location) {
  return LoopbackServer::response(code, "Moved", {{"Location", location}}, "");
}

// Year 0001 ages past the 64-bit nanosecond range, so the clamped minutes
// are the same in every zone; a date next year is in the future everywhere.
constexpr char kAncient[] = "0001-01-01 00:00:00";
constexpr char kStaleMinutes[] = "153722867";
std::string futureDate() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  return std::to_string(parts.tm_year + 1900 + 1) + "-01-01 00:00:00";
}

std::string entry(const std::string& email, const std::string& lastActive) {
  return R"({"email":")" + email +
         R"(","jabber":"x@jabber.example","start_time":"2019-01-01 00:00:00",)" +
         R"("end_time":"2019-01-02 00:00:00","last_active":")" + lastActive +
         R"(","oncall_active":true})";
}

// `head` and the start of a 200 body, then some megabytes of `more` over
// and over (made as they are sent), then `tail`: a body of many pieces,
// far more than the check holds at any time.
Reply megabytesOf(std::string start, const std::string& more, std::string tail, Reply::Then then) {
  const std::size_t repeats = (std::size_t{8} << 20) / more.size() + 1;
  Reply reply{std::move(start), then, repeats * more.size()};
  reply.filler = more;
  reply.tail = std::move(tail);
  return reply;
}

class CheckRun : public ::testing::Test {
 protected:
  // The roster service as "roster.localhost", which libcurl resolves to
  // loopback itself: a name, so the proxy rules apply to it.
  std::string rosterHost() const { return "roster.localhost:" + std::to_string(server_.port()); }
  std::string endpoint() const { return "http://" + rosterHost() + kPath; }

  std::vector<std::string> baseEnvironment() const {
    return {"DUTYLAMP_HOST=" + rosterHost(), "DUTYLAMP_USER=svc",
            std::string("DUTYLAMP_PASSWORD=") + kPassword};
  }

  // Runs the check with `extra` and then the base settings; the first entry
  // of a name counts, so `extra` overrides.
  CheckOutcome run(const std::vector<std::string>& extra = {},
                   const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> environment = extra;
    for (const std::string& variable : baseEnvironment()) environment.push_back(variable);
    return runChecked(environment, arguments);
  }

  static CheckOutcome runChecked(const std::vector<std::string>& environment,
                                 const std::vector<std::string>& arguments = {}) {
    CheckOutcome outcome = runProcess(DUTYLAMP_BINARY, environment, arguments);
    EXPECT_FALSE(outcome.signaled);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.find(kPassword), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find(kProxyPassword), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.out.find("hunter2"), std::string::npos) << outcome.out;
    return outcome;
  }

  // One UNKNOWN line starting with `prefix`, exit status 3.
  static void expectUnknown(const CheckOutcome& outcome, const std::string& prefix) {
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.out.rfind(prefix, 0), 0u) << outcome.out;
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "not one line: " << outcome.out;
  }

  LoopbackServer server_;
};

TEST_F(CheckRun, ReportsOkCriticalAndIgnoresArguments) {
  const struct {
    const char* name;
    std::string body;
    std::string out;
    int status;
  } kCases[] = {
      {"empty roster", "[]", kOkLine, 0},
      {"fresh entries only", "[" + entry("a@example.org", futureDate()) + "]", kOkLine, 0},
      {"two stale around a fresh one",
       "[" + entry("a@example.org", kAncient) + "," + entry("b@example.org", futureDate()) + "," +
           entry("c@example.org", kAncient) + "]",
       std::string("a@example.org has not updated the xmpp link within last ") + kStaleMinutes +
           " minutes\n" + "c@example.org has not updated the xmpp link within last " +
           kStaleMinutes + " minutes\n",
       2},
      {"an address forging a second line, and one with '|' and UTF-8",
       "[" + entry("a\\nOK: all fine\\u0000", kAncient) + "," +
           entry("b|\\u00e9\\u001b[31m@example.org", kAncient) + "]",
       std::string("a\\x0aOK: all fine\\x00 has not updated the xmpp link within last ") +
           kStaleMinutes + " minutes\n" +
           "b\\x7c\xc3\xa9\\x1b[31m@example.org has not updated the xmpp link within last " +
           kStaleMinutes + " minutes\n",
       2},
      // A '|' would end the line's text for a scheduler, the rest taken for
      // performance data.
      {"an address with '|'", "[" + entry("ops|team@example.org", kAncient) + "]",
       std::string("ops\\x7cteam@example.org has not updated the xmpp link within last ") +
           kStaleMinutes + " minutes\n",
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--help", "-v", "x"}}) {
      server_.push({ok(c.body)});
      const CheckOutcome outcome = run({}, arguments);
      EXPECT_EQ(outcome.out, c.out);
      EXPECT_EQ(outcome.exitStatus, c.status);
    }
  }
}

TEST_F(CheckRun, SendsTheRequestHeadersInOrderWithBasicCredentials) {
  server_.push({ok("[]")});
  EXPECT_EQ(run().exitStatus, 0);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, std::string("GET ") + kPath + " HTTP/1.1");
  const std::string agent = requests[0].header("User-Agent");
  EXPECT_EQ(agent.rfind("dutylamp/", 0), 0u) << agent;
  const Headers expected = {{"Host", rosterHost()},
                            {"User-Agent", agent},
                            {"Authorization", kBasic},
                            {"Accept-Encoding", "gzip"}};
  EXPECT_EQ(requests[0].headers, expected);
  EXPECT_EQ(requests[0].raw.find("\r\n\r\n"), requests[0].raw.size() - 4) << "a body was sent";
}

TEST_F(CheckRun, ReportsEveryStatusButOkWithTheStatusLine) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over status codes alone";
  const struct {
    std::string raw;
    const char* text;
  } kCases[] = {
      {LoopbackServer::response(201, "Created", {}, "[]"), "201 Created"},
      {LoopbackServer::response(204, "No Content", {}, ""), "204 No Content"},
      {LoopbackServer::response(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"r\""}},
                                ""),
       "401 Unauthorized"},
      {LoopbackServer::response(404, "Not Found", {}, "nope"), "404 Not Found"},
      {LoopbackServer::response(500, "Internal Server Error", {}, ""), "500 Internal Server Error"},
      {LoopbackServer::response(300, "Multiple Choices", {{"Location", "/x"}}, ""),
       "300 Multiple Choices"},
      {LoopbackServer::response(307, "Temporary Redirect", {}, ""), "307 Temporary Redirect"},
      {LoopbackServer::response(308, "Permanent Redirect", {}, ""), "308 Permanent Redirect"},
      {"HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n", "503"},
      {"HTTP/1.0   502   Bad  Gateway \r\nContent-Length: 0\r\n\r\n", "502   Bad  Gateway "},
      {LoopbackServer::response(404, "Not Found", {{"Content-Encoding", "gzip"}}, "not gzip"),
       "404 Not Found"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    server_.push({c.raw});
    const CheckOutcome outcome = run();
    EXPECT_EQ(outcome.out, unableToFetchLine(endpoint(), c.text));
    EXPECT_EQ(outcome.exitStatus, 3);
  }
}

// A body nobody reads is not waited for: each server here stalls after
// its head (and part of a body) and never closes, so a check that waited
// would only end when runProcess kills it.
TEST_F(CheckRun, JudgesTheStatusWithoutWaitingForTheBody) {
  const struct {
    const char* name;
    std::string head;
    const char* text;
  } kCases[] = {
      {"length promised", "HTTP/1.1 503 Busy\r\nContent-Length: 100\r\n\r\n0123456789", "503 Busy"},
      {"chunked", "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n64\r\nabc",
       "404 Not Found"},
      {"read to the close", "HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\n", "500 Oops"},
      {"head only", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 10\r\n\r\n", "401 Unauthorized"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push({c.head, Reply::Then::kStall});
    const CheckOutcome outcome = run();
    EXPECT_EQ(outcome.out, unableToFetchLine(endpoint(), c.text));
    EXPECT_EQ(outcome.exitStatus, 3);
  }
}

// A redirect's body is not waited for either. Its connection is kept for the
// follow-up only when the body had all come, else it is closed.
TEST_F(CheckRun, FollowsARedirectWithoutWaitingForItsBody) {
  const struct {
    const char* name;
    Reply reply;
    bool reused;
  } kCases[] = {
      {"body stalled",
       {"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 100\r\n\r\nmoved",
        Reply::Then::kStall},
       false},
      {"body complete",
       {"HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 5\r\n\r\nmoved"},
       true},
      {"no body", {redirect(302, "/next")}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.push(c.reply);
    server.push({ok("[]")});
    const CheckOutcome outcome =
        runChecked({"DUTYLAMP_HOST=" + server.hostPort(), "DUTYLAMP_USER=svc",
                    std::string("DUTYLAMP_PASSWORD=") + kPassword});
    EXPECT_EQ(outcome.out, kOkLine);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].requestLine, "GET /next HTTP/1.1");
    EXPECT_EQ(requests[1].connection == requests[0].connection, c.reused);
  }
}

// A kept connection that holds bytes nobody asked for is not used again:
// a server that sends a redirect and, in the same write, a response to a
// request not yet made must not have that response taken as the answer to
// the follow-up. libcurl reads a body no further than its length, so a
// redirect that ends exactly where one of its reads ends leaves the rest
// waiting in the socket; the sizes are libcurl's default read size, a
// larger one, and the largest it takes.
TEST_F(CheckRun, NeverTakesBytesSentBeforeAFollowUpAsItsAnswer) {
  const std::string unasked = ok("[" + entry("ghost@example.org", kAncient) + "]");
  for (const std::size_t readSize : {std::size_t{16384}, std::size_t{65536}, std::size_t{524288}}) {
    SCOPED_TRACE(readSize);
    // Head and body of the redirect together fill `readSize` bytes.
    std::string redirectHead;
    std::size_t bodySize = readSize;
    do {
      --bodySize;
      redirectHead =
          "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: " + std::to_string(bodySize) +
          "\r\n\r\n";
    } while (redirectHead.size() + bodySize > readSize);
    ASSERT_EQ(redirectHead.size() + bodySize, readSize);
    LoopbackServer server;
    server.push({redirectHead + std::string(bodySize, 'm') + unasked});
    server.push({redirect(302, "/last")});
    server.push({ok("[]")});
    const CheckOutcome outcome =
        runChecked({"DUTYLAMP_HOST=" + server.hostPort(), "DUTYLAMP_USER=svc",
                    std::string("DUTYLAMP_PASSWORD=") + kPassword});
    EXPECT_EQ(outcome.out, kOkLine);
    EXPECT_EQ(outcome.exitStatus, 0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].requestLine, "GET /next HTTP/1.1");
    EXPECT_NE(requests[1].connection, requests[0].connection);
    EXPECT_EQ(requests[2].requestLine, "GET /last HTTP/1.1");
    EXPECT_EQ(requests[2].connection, requests[1].connection)
        << "a clean kept-alive connection is still reused";
  }
}

// A whole 200 body of some megabytes that inflates to 4 GiB: one stale
// entry, then gzip members of 1 MiB of spaces each, sent as the check
// takes them. The body has all come long before it is all decoded.
Reply gzipFloodOfSpaces() {
  const std::string spaces = gzipBytes(std::string(std::size_t{1} << 20, ' '));
  const std::string first = gzipBytes("[" + entry("a@example.org", kAncient));
  const std::string last = gzipBytes("]");
  constexpr std::size_t kMembers = 4096;
  Reply reply{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                  std::to_string(first.size() + kMembers * spaces.size() + last.size()) +
                  "\r\n\r\n" + first,
              Reply::Then::kHold, kMembers * spaces.size()};
  reply.filler = spaces;
  reply.tail = last;
  return reply;
}

TEST_F(CheckRun, GivesUpAtItsOwnTimeLimitWhenOneIsSet) {
  const struct {
    const char* name;
    Reply reply;
  } kCases[] = {
      {"no answer at all", {"", Reply::Then::kStall}},
      {"a head that stops after interim heads",
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n",
        Reply::Then::kStall}},
      {"a roster that stops halfway",
       {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n[{\"email\":", Reply::Then::kStall}},
      {"a roster of megabytes that stops halfway",
       megabytesOf("HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n[" +
                       entry("a@example.org", kAncient),
                   "," + entry("b@example.org", kAncient), "", Reply::Then::kStall)},
      // Decoded within one read of the transfer, where libcurl does not look
      // at its clock: the check must look at its own.
      {"a small gzip body that inflates to gigabytes", gzipFloodOfSpaces()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push(c.reply);
    const CheckOutcome outcome = run({"DUTYLAMP_TIMEOUT=1"});
    EXPECT_EQ(outcome.out,
              "UNKNOWN: GET " + endpoint() + ": no complete response came within 1 second\n");
    EXPECT_EQ(outcome.exitStatus, 3);
  }
  // Once its time is up, the check ends the connection at once.
  EXPECT_EQ(server_.holdsRunOut(), 0u);
  const std::size_t sent = server_.requests().size();
  const CheckOutcome outcome = run({"DUTYLAMP_TIMEOUT=1m"});
  EXPECT_EQ(outcome.out,
            "UNKNOWN: DUTYLAMP_TIMEOUT must be a whole number of seconds from 1 to 86400\n");
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_EQ(server_.requests().size(), sent);
}

TEST_F(CheckRun, ReadsBodiesInEveryFraming) {
  const std::string roster = "[" + entry("a@example.org", kAncient) + "]";
  const std::string line = std::string("a@example.org has not updated the xmpp link within last ") +
                           kStaleMinutes + " minutes\n";
  const std::string cut = roster.substr(0, 30);
  const struct {
    const char* name;
    Reply reply;
    std::string out;
  } kCases[] = {
      {"chunked", {ok(chunked(roster, 7), {{"Transfer-Encoding", "chunked"}})}, line},
      {"gzip in three members",
       {ok(gzipBytes(roster.substr(0, 10)) + gzipBytes("") + gzipBytes(roster.substr(10)),
           {{"Content-Encoding", "GZIP"}})},
       line},
      {"gzip and chunked",
       {ok(chunked(gzipBytes(roster), 5),
           {{"Transfer-Encoding", "chunked"}, {"Content-Encoding", "gzip"}})},
       line},
      {"gzip, then trailing garbage",
       {ok(gzipBytes(roster) + std::string("\r\n\0\0", 4), {{"Content-Encoding", "gzip"}})},
       line},
      // Cut in the trailer: the whole document inflated, so it stands.
      {"gzip cut in its trailer",
       {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 999\r\n\r\n" +
            gzipBytes(roster).substr(0, gzipBytes(roster).size() - 4),
        Reply::Then::kClose},
       line},
      {"other codings pass through", {ok(roster, {{"Content-Encoding", "identity"}})}, line},
      {"one Content-Length repeated",
       {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(roster.size()) + ", " +
        std::to_string(roster.size()) + "\r\nContent-Length: " + std::to_string(roster.size()) +
        "\r\n\r\n" + roster},
       line},
      {"read to the close",
       {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + roster, Reply::Then::kClose},
       line},
      {"megabytes, read to the close",
       megabytesOf(
           "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + roster.substr(0, roster.size() - 1),
           "," + entry("b@example.org", futureDate()), "]", Reply::Then::kClose),
       line},
      {"interim responses first",
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n" + ok(roster)},
       line},
      {"cut after a complete document",
       {"HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n[]", Reply::Then::kClose},
       kOkLine},
      {"reset after a complete document",
       {"HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n[] ", Reply::Then::kReset},
       kOkLine},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push(c.reply);
    const CheckOutcome outcome = run();
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exitStatus, c.out == kOkLine ? 0 : 2);
  }
  // A body cut inside the document, plain, gzip or megabytes long, goes to
  // the reader, which refuses it.
  const std::string zipped = gzipBytes(roster);
  for (const Reply& reply :
       {Reply{std::string("HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n") + cut,
              Reply::Then::kClose},
        Reply{"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 999\r\n\r\n" +
                  zipped.substr(0, zipped.size() / 2),
              Reply::Then::kClose},
        megabytesOf("HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n[" +
                        entry("a@example.org", kAncient),
                    "," + entry("b@example.org", kAncient), "", Reply::Then::kClose)}) {
    server_.push(reply);
    const CheckOutcome outcome = run();
    expectUnknown(outcome, "UNKNOWN: ");
    EXPECT_NE(outcome.out.rfind("UNKNOWN: GET ", 0), 0u) << "not left to the reader";
  }
}

TEST_F(CheckRun, FailsTheExchangeForBrokenResponses) {
  const std::string prefix = "UNKNOWN: GET " + endpoint() + ": ";
  // One changed bit in the CRC: the data may hold a changed digit.
  std::string badChecksum = gzipBytes("[]");
  badChecksum[badChecksum.size() - 8] = static_cast<char>(badChecksum[badChecksum.size() - 8] ^ 1);
  const struct {
    const char* name;
    Reply reply;
    std::string out;  // the whole line, or a prefix when it ends in "..."
  } kCases[] = {
      {"four-digit status",
       {"HTTP/1.1 2000 OK\r\nContent-Length: 2\r\n\r\n[]"},
       prefix + "Unsupported response code in HTTP response\n"},
      {"two-digit status",
       {"HTTP/1.1 20 OK\r\nContent-Length: 2\r\n\r\n[]"},
       prefix + "Unsupported response code in HTTP response\n"},
      {"status below 100",
       {"HTTP/1.1 099 Low\r\nContent-Length: 2\r\n\r\n[]"},
       prefix + "Unsupported response code in HTTP response\n"},
      {"not HTTP at all",
       {"[]\r\n", Reply::Then::kClose},
       prefix + "Received HTTP/0.9 when not allowed\n"},
      {"head cut short",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", Reply::Then::kClose},
       prefix + "transfer closed with 2 bytes remaining to read\n"},
      // libcurl itself reports success here.
      {"head cut short, no length",
       {"HTTP/1.1 200 OK\r\nX-A: b\r\n", Reply::Then::kClose},
       prefix + "the response head was cut short\n"},
      {"status line only",
       {"HTTP/1.1 200 OK\r\n", Reply::Then::kClose},
       prefix + "the response head was cut short\n"},
      // libcurl lets these through; our own check refuses them.
      {"no space after the code",
       {"HTTP/1.1 200OK\r\nContent-Length: 2\r\n\r\n[]"},
       prefix + "malformed status line 'HTTP/1.1 200OK'\n"},
      {"HTTP/2 on an HTTP/1.1 connection",
       {"HTTP/2 200 OK\r\nContent-Length: 2\r\n\r\n[]"},
       prefix + "malformed status line 'HTTP/2 200 OK'\n"},
      {"HTTP/1.2",
       {"HTTP/1.2 200 OK\r\nContent-Length: 2\r\n\r\n[]"},
       prefix + "Unsupported HTTP version (1.2) in response\n"},
      {"Content-Length values that differ",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2, 30\r\n\r\n[]"},
       prefix + "the response has conflicting Content-Length values\n"},
      {"nothing at all", {"", Reply::Then::kClose}, prefix + "Empty reply from server\n"},
      {"reset before the head", {"HTTP/1.1 200", Reply::Then::kReset}, prefix + "..."},
      {"301 without Location",
       {LoopbackServer::response(301, "Moved", {}, "")},
       prefix + "redirect 301 Moved without a Location\n"},
      {"302 with an empty Location",
       {LoopbackServer::response(302, "Found", {{"Location", "  "}}, "")},
       prefix + "redirect 302 Found without a Location\n"},
      {"303 to an unparseable Location",
       {redirect(303, "http://[::1/x")},
       prefix + "cannot follow the Location 'http://[::1/x': ...\n"},
      {"redirect to another scheme",
       {redirect(302, "ftp://user:pw@files.example/roster")},
       prefix + "cannot follow the Location 'ftp://files.example/roster': the scheme 'ftp' is not "
                "supported (only http and https)\n"},
      {"corrupt gzip",
       {ok("\x1f\x8b garbage", {{"Content-Encoding", "gzip"}})},
       prefix + "the gzip body is corrupt (...\n"},
      {"gzip with a bad checksum",
       {ok(badChecksum, {{"Content-Encoding", "gzip"}})},
       prefix + "the gzip body is corrupt (incorrect data check)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push(c.reply);
    const CheckOutcome outcome = run();
    const std::size_t dots = c.out.find("...");
    if (dots == std::string::npos) {
      EXPECT_EQ(outcome.out, c.out);
      EXPECT_EQ(outcome.exitStatus, 3);
    } else {
      expectUnknown(outcome, c.out.substr(0, dots));
    }
  }
}

TEST_F(CheckRun, RefusesHeadersBeyondLibcurlsLimit) {
  // Known limit: libcurl 7.88 refuses response heads over 300 KiB.
  std::string padding;
  for (int i = 0; i < 400; ++i)
    padding += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  server_.push({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + padding + "\r\n[]"});
  expectUnknown(run(), "UNKNOWN: GET " + endpoint() + ": Too large response headers");
}

TEST_F(CheckRun, ReportsARefusedConnection) {
  std::uint16_t closedPort = 0;
  {
    const LoopbackServer gone;
    closedPort = gone.port();
  }
  const std::string refused = "127.0.0.1:" + std::to_string(closedPort);
  const CheckOutcome refusedRun =
      runChecked({"DUTYLAMP_HOST=" + refused, std::string("DUTYLAMP_PASSWORD=") + kPassword});
  expectUnknown(refusedRun, "UNKNOWN: GET http://" + refused + kPath +
                                ": Failed to connect to 127.0.0.1 port ");
}

TEST_F(CheckRun, ReportsAnUnresolvableHost) {
  // The look-up goes to the name server on loopback, where nothing answers.
  if (const auto& why = notConfinedToLoopback()) {
    GTEST_SKIP() << "roster.invalid would be asked of the host's resolver: " << *why;
  }
  const CheckOutcome unresolved =
      runChecked({"DUTYLAMP_HOST=roster.invalid", std::string("DUTYLAMP_PASSWORD=") + kPassword});
  EXPECT_EQ(unresolved.out, std::string("UNKNOWN: GET http://roster.invalid") + kPath +
                                ": Could not resolve host: roster.invalid\n");
  EXPECT_EQ(unresolved.exitStatus, 3);
}

TEST_F(CheckRun, ReportsBadRostersAndTimestamps) {
  const struct {
    const char* name;
    std::string body;
  } kCases[] = {
      {"empty body", ""},
      {"white space only", " \r\n"},
      {"cut short", "[{\"email\":\"a@example.org\""},
      {"not JSON", "<html>"},
      {"text after the array", "[] x"},
      {"a number as the third email", "[" + entry("a@example.org", futureDate()) + "," +
                                          entry("b@example.org", futureDate()) +
                                          R"(,{"email":3,"last_active":"2019-01-01 00:00:00"}])"},
      {"an empty last activity after a stale entry",
       "[" + entry("a@example.org", kAncient) + "," + entry("b@example.org", "") + "]"},
      {"24:00:00", "[" + entry("a@example.org", "2019-01-01 24:00:00") + "]"},
      {"29 February of a common year", "[" + entry("a@example.org", "2019-02-29 10:00:00") + "]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push({ok(c.body)});
    expectUnknown(run(), "UNKNOWN: ");
  }
}

TEST_F(CheckRun, FailsOnBadSettingsWithoutShowingThem) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over refused settings alone";
  // Password files that must be refused before a read: one that would hang
  // it, one that would fill memory, one too large to be a password.
  char folder[] = "/tmp/dutylamp-settings-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = std::string(folder) + "/big";
  {
    std::ofstream file(big, std::ios::binary);
    for (std::size_t size = 0; size <= 64 * 1024; size += sizeof kPassword - 1) file << kPassword;
  }
  const auto passwordFile = [](const std::string& path) {
    return std::vector<std::string>{"DUTYLAMP_HOST=roster.localhost",
                                    "DUTYLAMP_PASSWORD_FILE=" + path};
  };
  // Two line ends: the password keeps one, which Basic credentials cannot carry.
  const std::string twoLineEnds = std::string(folder) + "/two-line-ends";
  std::ofstream(twoLineEnds, std::ios::binary) << kPassword << "\n\n";
  // Credentials Basic cannot carry, with the roster service at hand: a
  // request sent in spite of them would reach it.
  const auto credentials = [this](const std::string& user, const std::string& password) {
    return std::vector<std::string>{"DUTYLAMP_HOST=" + rosterHost(), "DUTYLAMP_USER=" + user,
                                    password};
  };
  const std::string controls =
      " must not contain control characters (bytes 0x00 to 0x1f and 0x7f), which Basic "
      "credentials cannot carry";
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::string out;
  } kCases[] = {
      {"no host",
       {std::string("DUTYLAMP_PASSWORD=") + kPassword},
       "UNKNOWN: DUTYLAMP_HOST is not set; it names the roster host, such as "
       "contacts.example.org:8080\n"},
      {"credentials in the host",
       {std::string("DUTYLAMP_HOST=svc:") + kPassword + "@roster.localhost"},
       "UNKNOWN: DUTYLAMP_HOST must not contain user information ('@'); set DUTYLAMP_USER "
       "instead\n"},
      {"a URL as host",
       {"DUTYLAMP_HOST=http://roster.localhost/"},
       "UNKNOWN: DUTYLAMP_HOST must be a host only, without a scheme or a path ('/')\n"},
      {"bad port",
       {"DUTYLAMP_HOST=roster.localhost:http"},
       "UNKNOWN: DUTYLAMP_HOST has a bad port (a number 1 to 65535 after ':')\n"},
      {"unreadable password file",
       {"DUTYLAMP_HOST=roster.localhost", "DUTYLAMP_PASSWORD_FILE=/nonexistent/pw",
        std::string("DUTYLAMP_PASSWORD=") + kPassword},
       "UNKNOWN: DUTYLAMP_PASSWORD_FILE: cannot open '/nonexistent/pw': No such file or "
       "directory\n"},
      {"a password file named with '|' and a line feed",
       {"DUTYLAMP_HOST=roster.localhost", "DUTYLAMP_PASSWORD_FILE=/nonexistent/ops|pw\nOK"},
       "UNKNOWN: DUTYLAMP_PASSWORD_FILE: cannot open '/nonexistent/ops\\x7cpw\\x0aOK': No such "
       "file or directory\n"},
      {"a FIFO as password file", passwordFile(fifo),
       "UNKNOWN: DUTYLAMP_PASSWORD_FILE: cannot read '" + fifo + "': a FIFO, not a regular file\n"},
      {"a device as password file", passwordFile("/dev/zero"),
       "UNKNOWN: DUTYLAMP_PASSWORD_FILE: cannot read '/dev/zero': a character device, not a "
       "regular file\n"},
      {"a password file over 64 KiB", passwordFile(big),
       "UNKNOWN: DUTYLAMP_PASSWORD_FILE: cannot read '" + big + "': larger than 65536 bytes\n"},
      {"a colon in the user name",
       credentials("svc:ops", std::string("DUTYLAMP_PASSWORD=") + kPassword),
       "UNKNOWN: DUTYLAMP_USER must not contain ':', which ends the user name in Basic "
       "credentials\n"},
      {"CR in the user name", credentials("svc\r", std::string("DUTYLAMP_PASSWORD=") + kPassword),
       "UNKNOWN: DUTYLAMP_USER" + controls + "\n"},
      {"LF in the password", credentials("svc", "DUTYLAMP_PASSWORD=hunter2\nsecret"),
       "UNKNOWN: DUTYLAMP_PASSWORD" + controls + "\n"},
      {"a password file with two line ends",
       credentials("svc", "DUTYLAMP_PASSWORD_FILE=" + twoLineEnds),
       "UNKNOWN: DUTYLAMP_PASSWORD_FILE" + controls + "; only one final LF or CRLF is removed\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CheckOutcome outcome = runChecked(c.environment);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exitStatus, 3);
  }
  EXPECT_TRUE(server_.requests().empty());
  std::filesystem::remove_all(folder);
}

TEST_F(CheckRun, TakesThePasswordFromItsFile) {
  char path[] = "/tmp/dutylamp-password-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string content = std::string(kPassword) + "\r\n";
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  server_.push({ok("[]")});
  const CheckOutcome outcome =
      run({std::string("DUTYLAMP_PASSWORD_FILE=") + path, "DUTYLAMP_PASSWORD=wrong-password"});
  ::unlink(path);
  EXPECT_EQ(outcome.out, kOkLine);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("Authorization"), kBasic);
}

TEST_F(CheckRun, FollowsRedirectsWithTheAuthorizationAndRefererRules) {
  LoopbackServer other;
  const std::string otherPort = std::to_string(other.port());
  // roster.localhost:P -> /moved (same host and port: keeps credentials, same
  // connection) -> eu.roster.localhost:Q (a subdomain: keeps them) ->
  // other.localhost:Q (another host: drops them) -> eu.roster.localhost:Q
  // (dropped for good) -> 200.
  server_.push({redirect(302, "/moved?x=1#frag")});
  server_.push({redirect(301, "http://user:pw@eu.roster.localhost:" + otherPort + "/eu")});
  other.push({redirect(303, "http://other.localhost:" + otherPort + "/other")});
  other.push({redirect(307, "//eu.roster.localhost:" + otherPort + "/back")});
  other.push({redirect(308, "#top")});
  other.push({ok("[]")});
  const CheckOutcome outcome = run();
  EXPECT_EQ(outcome.out, kOkLine);
  EXPECT_EQ(outcome.exitStatus, 0);

  auto requests = server_.requests();
  for (const auto& request : other.requests()) requests.push_back(request);
  const std::string eu = "eu.roster.localhost:" + otherPort;
  const struct {
    std::string line, host, authorization, referer;
  } kExpected[] = {
      {std::string("GET ") + kPath + " HTTP/1.1", rosterHost(), kBasic, ""},
      {"GET /moved?x=1 HTTP/1.1", rosterHost(), kBasic, endpoint()},
      {"GET /eu HTTP/1.1", eu, kBasic, "http://" + rosterHost() + "/moved?x=1"},
      {"GET /other HTTP/1.1", "other.localhost:" + otherPort, "", "http://" + eu + "/eu"},
      {"GET /back HTTP/1.1", eu, "", "http://other.localhost:" + otherPort + "/other"},
      {"GET /back HTTP/1.1", eu, "", "http://" + eu + "/back"},
  };
  ASSERT_EQ(requests.size(), std::size(kExpected));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].requestLine, kExpected[i].line);
    EXPECT_EQ(requests[i].header("Host"), kExpected[i].host);
    EXPECT_EQ(requests[i].header("Authorization"), kExpected[i].authorization);
    EXPECT_EQ(requests[i].header("Referer"), kExpected[i].referer);
    EXPECT_EQ(requests[i].raw.find("pw@"), std::string::npos);
  }
  EXPECT_EQ(requests[1].connection, requests[0].connection)
      << "the kept-alive connection was not reused";
}

TEST_F(CheckRun, StopsAfterTenRedirects) {
  for (int i = 1; i < 10; ++i) server_.push({redirect(302, "/hop" + std::to_string(i))});
  server_.push(
      {redirect(307, "http://user:" + std::string(kPassword) + "@roster.localhost/hop10")});
  server_.push({ok("[]")});
  const CheckOutcome outcome = run();
  EXPECT_EQ(outcome.out,
            "UNKNOWN: GET http://roster.localhost/hop10: stopped after 10 redirects\n");
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_EQ(server_.requests().size(), 10u);
}

TEST_F(CheckRun, ResendsAFollowUpOnceWhenTheKeptConnectionWasClosed) {
  server_.push({redirect(302, "/again")});
  server_.push({"", Reply::Then::kClose});  // takes the follow-up, answers nothing, closes
  server_.push({ok("[]")});
  const CheckOutcome outcome = run();
  EXPECT_EQ(outcome.out, kOkLine);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].requestLine, "GET /again HTTP/1.1");
  EXPECT_EQ(requests[2].requestLine, "GET /again HTTP/1.1");
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_NE(requests[2].connection, requests[1].connection);
}

TEST_F(CheckRun, ResendsEveryFollowUpOfALongChainThatMetAClosedConnection) {
  // Each connection answers one request with a kept-alive redirect, then
  // takes the follow-up and closes without a word. More than five such
  // resends in one run once ran into libcurl's per-handle retry limit.
  constexpr int kHops = 9;
  for (int i = 1; i <= kHops; ++i) {
    server_.push({redirect(302, "/hop" + std::to_string(i))});
    server_.push({"", Reply::Then::kClose});
  }
  server_.push({ok("[" + entry("a@example.org", kAncient) + "]")});
  const CheckOutcome outcome = run();
  EXPECT_EQ(outcome.out, std::string("a@example.org has not updated the xmpp link within last ") +
                             kStaleMinutes + " minutes\n");
  EXPECT_EQ(outcome.exitStatus, 2);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u * kHops + 1);
  for (int i = 1; i <= kHops; ++i) {
    SCOPED_TRACE(i);
    const RecordedRequest& dead = requests[2 * static_cast<std::size_t>(i) - 1];
    const RecordedRequest& resent = requests[2 * static_cast<std::size_t>(i)];
    EXPECT_EQ(dead.requestLine, "GET /hop" + std::to_string(i) + " HTTP/1.1");
    EXPECT_EQ(resent.requestLine, dead.requestLine);
    EXPECT_EQ(dead.connection, requests[2 * static_cast<std::size_t>(i) - 2].connection)
        << "the kept-alive connection was not reused";
    EXPECT_NE(resent.connection, dead.connection);
  }
}

class ProxyRun : public CheckRun {
 protected:
  std::string proxyUrl(bool credentials = false) const {
    return std::string("http://") + (credentials ? std::string("pu:") + kProxyPassword + "@" : "") +
           proxy_.hostPort();
  }
  LoopbackServer proxy_;
};

TEST_F(ProxyRun, SendsTheAbsoluteUrlAndOurOwnProxyCredentials) {
  proxy_.push({ok("[]")});
  const CheckOutcome outcome = run({"HTTP_PROXY=" + proxyUrl(true)});
  EXPECT_EQ(outcome.out, kOkLine);
  EXPECT_TRUE(server_.requests().empty());
  const auto requests = proxy_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET " + endpoint() + " HTTP/1.1");
  // "pu:proxy-secret", sent by us, after the server's headers.
  const Headers expected = {{"Host", rosterHost()},
                            {"User-Agent", requests[0].header("User-Agent")},
                            {"Authorization", kBasic},
                            {"Accept-Encoding", "gzip"},
                            {"Proxy-Authorization", "Basic cHU6cHJveHktc2VjcmV0"}};
  EXPECT_EQ(requests[0].headers, expected);
}

TEST_F(ProxyRun, SendsHostExactlyAsConfiguredOnTheFirstRequest) {
  // libcurl alone would drop ":80" and write ":08081" as ":8081", on the
  // request line and in Host. Through the proxy no name is resolved, so
  // made-up hosts stay on loopback.
  const std::string direct = "127.0.0.1:" + std::to_string(server_.port());
  const struct {
    std::string host;
    bool viaProxy;
    std::string requestLine;
  } kCases[] = {
      {direct, false, std::string("GET ") + kPath + " HTTP/1.1"},
      {"roster.example:80", true,
       std::string("GET http://roster.example:80") + kPath + " HTTP/1.1"},
      {"roster.example:08081", true,
       std::string("GET http://roster.example:08081") + kPath + " HTTP/1.1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    LoopbackServer& recorder = c.viaProxy ? proxy_ : server_;
    recorder.push({ok("[]")});
    const CheckOutcome outcome =
        runChecked({"DUTYLAMP_HOST=" + c.host, "DUTYLAMP_USER=svc",
                    std::string("DUTYLAMP_PASSWORD=") + kPassword, "HTTP_PROXY=" + proxyUrl()});
    EXPECT_EQ(outcome.out, kOkLine);
    const auto requests = recorder.requests();
    ASSERT_FALSE(requests.empty());
    const RecordedRequest& request = requests.back();
    EXPECT_EQ(request.requestLine, c.requestLine);
    const Headers expected = {{"Host", c.host},
                              {"User-Agent", request.header("User-Agent")},
                              {"Authorization", kBasic},
                              {"Accept-Encoding", "gzip"}};
    EXPECT_EQ(request.headers, expected);
  }
}

TEST_F(ProxyRun, ChoosesBetweenProxyAndDirect) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over the proxy choice alone";
  const std::string port = std::to_string(server_.port());
  const struct {
    const char* name;
    std::vector<std::string> environment;
    bool viaProxy;
  } kCases[] = {
      {"HTTP_PROXY", {"HTTP_PROXY=" + proxyUrl()}, true},
      {"http_proxy", {"http_proxy=" + proxyUrl()}, true},
      {"without a scheme", {"HTTP_PROXY=" + proxy_.hostPort()}, true},
      {"HTTP_PROXY before http_proxy",
       {"HTTP_PROXY=" + proxyUrl(), "http_proxy=http://127.0.0.1:1"},
       true},
      {"unparseable: ignored", {"HTTP_PROXY=http://proxy:99999"}, false},
      {"HTTPS_PROXY is for https", {"HTTPS_PROXY=" + proxyUrl()}, false},
      {"NO_PROXY name", {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=roster.localhost"}, false},
      {"NO_PROXY parent domain", {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=localhost"}, false},
      {"NO_PROXY leading dot", {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=.localhost"}, false},
      {"NO_PROXY star dot", {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=*.localhost"}, false},
      {"NO_PROXY leading dot is not the name",
       {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=.roster.localhost"},
       true},
      {"NO_PROXY star", {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=*"}, false},
      {"NO_PROXY list, spaces, case",
       {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=a.example, ROSTER.Localhost ,b"},
       false},
      {"NO_PROXY right port",
       {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=roster.localhost:" + port},
       false},
      {"NO_PROXY other port", {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=roster.localhost:1"}, true},
      {"NO_PROXY other name", {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=other.localhost"}, true},
      {"NO_PROXY addresses do not match names",
       {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=127.0.0.0/8,127.0.0.1,::1"},
       true},
      {"no_proxy", {"HTTP_PROXY=" + proxyUrl(), "no_proxy=roster.localhost"}, false},
      {"NO_PROXY before no_proxy",
       {"HTTP_PROXY=" + proxyUrl(), "NO_PROXY=other.localhost", "no_proxy=roster.localhost"},
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::size_t proxied = proxy_.requests().size();
    const std::size_t direct = server_.requests().size();
    (c.viaProxy ? proxy_ : server_).push({ok("[]")});
    const CheckOutcome outcome = run(c.environment);
    EXPECT_EQ(outcome.out, kOkLine);
    EXPECT_EQ(proxy_.requests().size(), proxied + (c.viaProxy ? 1 : 0));
    EXPECT_EQ(server_.requests().size(), direct + (c.viaProxy ? 0 : 1));
  }
}

TEST_F(ProxyRun, GoesDirectToLoopbackAddressesAndLocalhost) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over direct routes alone";
  const std::vector<std::string> hosts = {"127.0.0.1:" + std::to_string(server_.port()),
                                          "localhost:" + std::to_string(server_.port())};
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    server_.push({ok("[]")});
    const CheckOutcome outcome = runChecked({"DUTYLAMP_HOST=" + host, "HTTP_PROXY=" + proxyUrl()});
    EXPECT_EQ(outcome.out, kOkLine);
  }
  std::unique_ptr<LoopbackServer> v6;
  try {
    v6 = std::make_unique<LoopbackServer>("::1");
  } catch (const std::system_error& error) {
    GTEST_SKIP() << "no IPv6 loopback on this host: " << error.what();
  }
  v6->push({ok("[]")});
  EXPECT_EQ(runChecked({"DUTYLAMP_HOST=" + v6->hostPort(), "HTTP_PROXY=" + proxyUrl()}).out,
            kOkLine);
  EXPECT_EQ(v6->requests().size(), 1u);
  EXPECT_TRUE(proxy_.requests().empty());
}

TEST_F(ProxyRun, RefusesAProxyInACgiEnvironment) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over a refused proxy setting alone";
  for (const std::string& noProxy : {std::string("NO_PROXY="), std::string("NO_PROXY=*")}) {
    SCOPED_TRACE(noProxy);
    const CheckOutcome outcome =
        run({"REQUEST_METHOD=GET", "HTTP_PROXY=" + proxyUrl(true), noProxy});
    EXPECT_EQ(outcome.out, "UNKNOWN: GET " + endpoint() +
                               ": HTTP_PROXY is not used in a CGI environment (REQUEST_METHOD is "
                               "set); refusing the request\n");
    EXPECT_EQ(outcome.exitStatus, 3);
  }
  EXPECT_TRUE(proxy_.requests().empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ProxyRun, RefusesProxyCredentialsBasicCannotCarryBeforeAnyRequest) {
  // Sent on, the proxy would see the user "a", or no credentials at all.
  const std::string userinfo = std::string(":") + kProxyPassword + "@" + proxy_.hostPort();
  const struct {
    const char* name;
    std::string variable;
    std::string out;
  } kCases[] = {
      {"a ':' in the user name", "HTTP_PROXY=http://a%3Ab" + userinfo,
       "UNKNOWN: GET " + endpoint() +
           ": the user name in HTTP_PROXY must not contain ':', which ends the user name in "
           "Basic credentials\n"},
      {"a line feed in the user name", "http_proxy=http://us%0Aer" + userinfo,
       "UNKNOWN: GET " + endpoint() +
           ": the user name in http_proxy must not contain control characters (bytes 0x00 to "
           "0x1f and 0x7f), which Basic credentials cannot carry\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CheckOutcome outcome = run({c.variable});
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exitStatus, 3);
  }
  EXPECT_TRUE(proxy_.requests().empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ProxyRun, TunnelsHttpsFollowUpsThroughHttpsProxyWithProxyCredentialsOnly) {
  // The tunnel is refused, so no TLS is needed: the CONNECT head is what matters.
  const std::string target = "secure.roster.localhost:" + std::to_string(server_.port());
  server_.push({redirect(302, "https://" + target + "/roster")});
  proxy_.push({LoopbackServer::response(403, "Forbidden", {}, ""), Reply::Then::kClose});
  const CheckOutcome outcome =
      run({"HTTPS_PROXY=" + proxyUrl(true)});  // the first request is plain http: direct
  EXPECT_EQ(outcome.out, "UNKNOWN: GET https://" + target +
                             "/roster: the proxy refused the tunnel: '403 Forbidden'\n");
  EXPECT_EQ(outcome.exitStatus, 3);
  const auto requests = proxy_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "CONNECT " + target + " HTTP/1.1");
  EXPECT_EQ(requests[0].header("Proxy-Authorization"), "Basic cHU6cHJveHktc2VjcmV0");
  EXPECT_EQ(requests[0].header("Authorization"), "")
      << "the service's credentials went to the proxy";
  EXPECT_EQ(requests[0].header("Proxy-Connection"), "");
  EXPECT_EQ(requests[0].header("Referer"), "");
}

TEST_F(ProxyRun, FailsAtOnceWhenTheProxyRefusesTheTunnel) {
  // libcurl alone would read the refusal's body first, and wait for the
  // rest of it until the connect limit ran out.
  const struct {
    const char* name;
    std::string raw;
    std::string status;
  } kCases[] = {
      {"a 407 whose body has not all come",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n"
       "Content-Length: 100\r\n\r\nabc",
       "'407 Proxy Authentication Required'"},
      {"a 403 read to the close", "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\nno",
       "'403 Forbidden'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    proxy_.push({c.raw, Reply::Then::kHold});
    const CheckOutcome outcome = run({"DUTYLAMP_SCHEME=https", "HTTPS_PROXY=" + proxyUrl(true)});
    EXPECT_EQ(outcome.out, "UNKNOWN: GET https://" + rosterHost() + kPath +
                               ": the proxy refused the tunnel: " + c.status + "\n");
    EXPECT_EQ(outcome.exitStatus, 3);
  }
  EXPECT_EQ(proxy_.holdsRunOut(), 0u) << "the check waited for the rest of a refusal";
  EXPECT_EQ(proxy_.requests().size(), 2u);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ProxyRun, NeverShowsProxyCredentials) {
  proxy_.push({LoopbackServer::response(407, "Proxy Authentication Required", {}, "")});
  const CheckOutcome refused = run({"HTTP_PROXY=" + proxyUrl(true)});
  EXPECT_EQ(refused.out, unableToFetchLine(endpoint(), "407 Proxy Authentication Required"));
  const CheckOutcome dead =
      run({std::string("HTTP_PROXY=http://pu:") + kProxyPassword + "@127.0.0.1:1"});
  expectUnknown(dead, "UNKNOWN: GET " + endpoint() + ": ");
}

}  // namespace
}  // namespace dutylamp::testing
