// The check against a roster service that misbehaves in every way we could
// think of: oversized and broken heads, endless or dangerous redirects,
// connections reset midway, broken framings and codings, and bodies made
// to exhaust the reader. Each scenario runs directly and through a proxy.
#include <string>
#include <vector>

#include "hostile_fixture.hpp"

namespace dutylamp::testing {
namespace {

std::string okResponse(std::string_view body,
                       std::vector<std::pair<std::string, std::string>> headers = {}) {
  return LoopbackServer::response(200, "OK", std::move(headers), body);
}

// `count` header fields of about 1 KiB each.
std::string padding(std::size_t count) {
  std::string out;
  out.reserve(count * 1040);
  for (std::size_t i = 0; i < count; ++i) {
    out += "X-Pad-" + std::to_string(i) + ": " + std::string(1024, 'a') + "\r\n";
  }
  return out;
}

std::string redirectTo(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

struct Scenario {
  const char* name;
  std::vector<Reply> replies;
  std::string out;  // the whole output, or a prefix ending in "..."
  int exitStatus;
};

class HostileServer : public HostileRun {
 protected:
  void expect(const Scenario& s, bool throughProxy) {
    const std::size_t before = server_.requests().size();
    const std::size_t holdsRunOut = server_.holdsRunOut();
    for (const Reply& reply : s.replies) server_.push(reply);
    const CheckOutcome outcome = run({}, throughProxy);
    // One request a scripted reply: nothing is retried on a fresh
    // connection, and nothing follows a refused redirect.
    EXPECT_EQ(server_.requests().size() - before, s.replies.size());
    // A held reply sends nothing more, so the check must not wait for it.
    EXPECT_EQ(server_.holdsRunOut(), holdsRunOut);
    EXPECT_EQ(outcome.exitStatus, s.exitStatus);
    const std::size_t dots = s.out.find("...");
    if (dots == std::string::npos) {
      EXPECT_EQ(outcome.out, s.out);
    } else {
      EXPECT_EQ(outcome.out.rfind(s.out.substr(0, dots), 0), 0u) << head(outcome.out);
    }
  }
};

TEST_F(HostileServer, EndsEveryScenarioWithOneLineAndTheRightStatus) {
  const std::string roster = "[" + rosterEntry("a@example.org", "2999-01-01 00:00:00") + "]";
  const std::string staleRoster = "[" + rosterEntry("a@example.org", "0001-01-01 00:00:00") + "]";
  const std::string gzipped = gzipBytes(roster);
  // libcurl 7.88 caps a head at 300 KiB and, with its own wording, a single
  // line at 100 KiB: it reports that one as running out of memory.
  const std::string tooLarge = "UNKNOWN: GET " + endpoint() + ": Too large response headers...";
  const std::string failed = "UNKNOWN: GET " + endpoint() + ": ";
  const std::string cutShort = "UNKNOWN: unexpected end of the input\n";
  const std::string lineTooLong = "UNKNOWN: GET " + endpoint() + ": Out of memory\n";
  const std::string longReason(64 * 1024 - 16, 'r');
  std::vector<Reply> loop;
  for (int i = 0; i < 10; ++i) loop.push_back({redirectTo("/again")});
  std::vector<Reply> pipedLoop;
  for (int i = 0; i < 10; ++i) pipedLoop.push_back({redirectTo("/again|x")});
  const std::string upgrade =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  const std::string switched = failed + "unasked protocol switch '101 Switching Protocols'\n";
  // Framed by its chunks, as libcurl frames it, a body is not complete
  // once its length has come.
  const std::string chunkedWithLength = "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The last chunk of a chunked roster, the trailer section still to come.
  const std::string lastChunk =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n";

  const Scenario kScenarios[] = {
      {"11 MiB of response headers",
       {{"HTTP/1.1 200 OK\r\n" + padding(11 * 1024) + "Content-Length: 2\r\n\r\n[]"}},
       tooLarge,
       3},
      {"a single 1 MiB header line",
       {{"HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'b') +
         "\r\nContent-Length: 2\r\n\r\n[]"}},
       lineTooLong,
       3},
      {"headers cut short",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Half: ab", Reply::Then::kClose}},
       failed + "...",
       3},
      {"a status line of 64 KiB, status 200",
       {{"HTTP/1.1 200 " + longReason + "\r\nContent-Length: 2\r\n\r\n[]"}},
       kOkLine,
       0},
      {"a status line of 64 KiB, status 404",
       {{"HTTP/1.1 404 " + longReason + "\r\nContent-Length: 0\r\n\r\n"}},
       unableToFetchLine(endpoint(), "404 " + longReason),
       3},
      // libcurl hands such lines over as header lines; taken as a new
      // status they would judge a 404's body, or follow a 500 elsewhere.
      {"a 404 with a 200 status line among its headers",
       {{"HTTP/1.1 404 Not Found\r\nHTTP/1.1 200 OK: x\r\nContent-Length: " +
         std::to_string(staleRoster.size()) + "\r\n\r\n" + staleRoster}},
       failed + "malformed header line 'HTTP/1.1 200 OK: x'\n",
       3},
      {"a 500 with a redirect among its headers",
       {{"HTTP/1.1 500 Oops\r\nHTTP/1.1 302 Found: x\r\nLocation: /elsewhere\r\n"
         "Content-Length: 0\r\n\r\n"}},
       failed + "malformed header line 'HTTP/1.1 302 Found: x'\n",
       3},
      // libcurl reads no head after a 101's and passes the rest off as the
      // body; the check never asked to switch protocols.
      {"an unasked 101, then a held connection", {{upgrade, Reply::Then::kHold}}, switched, 3},
      {"an unasked 101, then a stream", {{upgrade, Reply::Then::kClose, 10'000'000}}, switched, 3},
      {"an unasked 101 with a roster after it",
       {{upgrade + okResponse(staleRoster), Reply::Then::kClose}},
       switched,
       3},
      {"a status line with control bytes",
       {{"HTTP/1.1 404 Not\rFound \x1b[31mRED\x1b[0m \xff\r\nContent-Length: 0\r\n\r\n"}},
       failed + "malformed status line 'HTTP/1.1 404 Not\\rFound \\x1b[31mRED\\x1b[0m \\xff'\n",
       3},
      {"a reason phrase with bytes above 0x7f",
       {{"HTTP/1.1 404 Nicht gefunden \xe2\x80\x94 \xff\r\nContent-Length: 0\r\n\r\n"}},
       unableToFetchLine(endpoint(), "404 Nicht gefunden \xe2\x80\x94 \xff"),
       3},
      // A '|' would end the line's text for a scheduler, the rest taken for
      // performance data; a tab is a control byte like any other.
      {"a reason phrase with '|' and a tab",
       {{"HTTP/1.1 503 Busy | stale=0;;0;0\tlater\r\nContent-Length: 0\r\n\r\n"}},
       unableToFetchLine(endpoint(), "503 Busy \\x7c stale=0;;0;0\\x09later"),
       3},
      {"a Content-Length of 2abc",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 2abc\r\n\r\n[]"}},
       failed + "malformed Content-Length '2abc'\n",
       3},
      {"a Content-Length of +2",
       {{"HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\n[]"}},
       failed + "malformed Content-Length '+2'\n",
       3},
      {"a Content-Length of 2.0",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 2.0\r\n\r\n[]"}},
       failed + "malformed Content-Length '2.0'\n",
       3},
      {"a Content-Length of 0x2",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 0x2\r\n\r\n[]"}},
       failed + "malformed Content-Length '0x2'\n",
       3},
      {"a Content-Length of 1 5",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 1 5\r\n\r\n[]"}},
       failed + "malformed Content-Length '1 5'\n",
       3},
      {"a Content-Length listing one length twice",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\n[]"}},
       kOkLine,
       0},
      {"a redirect chunked with a length, then a held connection",
       {{"HTTP/1.1 302 Found\r\nLocation: /next\r\n" + chunkedWithLength + "5\r\nmoved\r\n",
         Reply::Then::kHold},
        {okResponse("[]")}},
       kOkLine,
       0},
      {"a 404 chunked with a length, then a held connection",
       {{"HTTP/1.1 404 Not Found\r\n" + chunkedWithLength + "5\r\ngone!\r\n", Reply::Then::kHold}},
       unableToFetchLine(endpoint(), "404 Not Found"),
       3},
      {"a 503 chunked with a length of 0, then a held connection",
       {{"HTTP/1.1 503 Busy\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n",
         Reply::Then::kHold}},
       unableToFetchLine(endpoint(), "503 Busy"),
       3},
      // Held to the same bound as a head, as a head is held to its form.
      {"trailers past the most a head may take, then a held connection",
       {{lastChunk + padding(400), Reply::Then::kHold}},
       failed + "the trailer section exceeds 307200 bytes\n",
       3},
      // A line without a colon never reaches the check: libcurl refuses it
      // itself and ends the transfer, which fails a head but only ends a
      // body that has all come.
      {"a malformed trailer line",
       {{lastChunk + "X-Checksum: 1\r\nX(y): z\r\n\r\n"}},
       failed + "malformed trailer line 'X(y): z'\n",
       3},
      {"a redirect Location of 1 MiB",
       {{redirectTo("/" + std::string(1 << 20, 'l'))}},
       lineTooLong,
       3},
      {"a redirect loop", loop, "UNKNOWN: GET /again: stopped after 10 redirects\n", 3},
      {"a redirect to file://",
       {{redirectTo("file:///etc/passwd")}},
       failed + "cannot follow the Location 'file:///etc/passwd'...",
       3},
      {"a redirect to ftp://",
       {{redirectTo("ftp://127.0.0.1/roster")}},
       failed + "cannot follow the Location 'ftp://127.0.0.1/roster'...",
       3},
      {"a redirect to ftp:// with a '|'",
       {{redirectTo("ftp://127.0.0.1/ops|roster")}},
       failed + "cannot follow the Location 'ftp://127.0.0.1/ops\\x7croster'...",
       3},
      {"a redirect loop through a '|'", pipedLoop,
       "UNKNOWN: GET /again\\x7cx: stopped after 10 redirects\n", 3},
      {"a reset in the middle of the headers",
       {{"HTTP/1.1 200 OK\r\nContent-Le", Reply::Then::kReset}},
       failed + "...",
       3},
      {"a reset in the middle of the body",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + roster.substr(0, 40),
         Reply::Then::kReset}},
       cutShort,
       3},
      {"a chunked body with a bad chunk size",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n5\r\n[{\"em\r\nzz\r\nxx\r\n0\r\n\r\n"}},
       cutShort,
       3},
      {"corrupt gzip",
       {{okResponse(gzipped.substr(0, 10) + "corrupt" + gzipped.substr(17),
                    {{"Content-Encoding", "gzip"}})}},
       failed + "the gzip body ...",
       3},
      // Cut short, the inflated prefix goes on and the roster reader refuses it.
      {"truncated gzip",
       {{okResponse(gzipped.substr(0, gzipped.size() / 2), {{"Content-Encoding", "gzip"}})}},
       cutShort,
       3},
      // The member was checked whole; what follows it is not gzip and is ignored.
      {"gzip followed by garbage",
       {{okResponse(gzipped + "garbage!", {{"Content-Encoding", "gzip"}})}},
       kOkLine,
       0},
      {"a body of ten million '['", {{okResponse(std::string(10'000'000, '['))}}, cutShort, 3},
  };
  for (const bool throughProxy : {false, true}) {
    if (throughProxy && kUnderValgrind) break;
    for (const Scenario& s : kScenarios) {
      SCOPED_TRACE(std::string(s.name) + (throughProxy ? ", through the proxy" : ", direct"));
      expect(s, throughProxy);
    }
  }
}

TEST_F(HostileServer, Reads200MegabytesOfRosterInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory and redzones would be measured too";
#endif
  if (kUnderValgrind) GTEST_SKIP() << "valgrind's own memory would be measured too, for minutes";
  // A block of a thousand entries, three of them stale, sent over and over
  // as the server goes: the check's measured peak includes this process's
  // own high-water mark, so the test never holds the body. The body is
  // read to the close, so the head needs no length.
  constexpr std::size_t kBodyBytes = 200'000'000;
  std::string block;
  for (int i = 0; i < 1000; ++i) {
    const bool stale = i % 400 == 7;
    block += "," + rosterEntry((stale ? "stale" : "admin") + std::to_string(i) + "@example.org",
                               stale ? "0001-01-01 00:00:00" : "2999-01-01 00:00:00");
  }
  const std::size_t blocks = kBodyBytes / block.size() + 1;
  Reply reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n[" +
                  rosterEntry("first@example.org", "2999-01-01 00:00:00"),
              Reply::Then::kClose, blocks * block.size()};
  reply.filler = block;
  reply.tail = "]";
  server_.push(std::move(reply));

  const CheckOutcome outcome = run();
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.out,
            "stale7@example.org has not updated the xmpp link within last 153722867 minutes\n"
            "stale407@example.org has not updated the xmpp link within last 153722867 minutes\n"
            "stale807@example.org has not updated the xmpp link within last 153722867 minutes\n");
  // What any run holds whatever the body: the program, libcurl, the C
  // library (about 10 MiB), and the piece being read; nothing grows with
  // the body. ThreadSanitizer's shadow memory would be measured too.
#if !defined(__SANITIZE_THREAD__)
  EXPECT_LE(outcome.peakRssKib, 24 * 1024) << "for a body of " << blocks * block.size() << " bytes";
#endif
}

TEST_F(HostileServer, HoldsNoMoreThanAHeadOfEndlessTrailers) {
  // 100 MB of trailer lines after the last chunk, sent as fast as the
  // check takes them: libcurl keeps every line it hands over, so a check
  // that took them all would hold them all.
  server_.push({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n",
                Reply::Then::kClose, 100'000'000, "X-Pad: " + std::string(1017, 'a') + "\r\n"});
  const CheckOutcome outcome = run();
  EXPECT_EQ(outcome.out,
            "UNKNOWN: GET " + endpoint() + ": the trailer section exceeds 307200 bytes\n");
  EXPECT_EQ(outcome.exitStatus, 3);
  // What any run holds whatever it reads (about 10 MiB: the program,
  // libcurl, the C library) and the 300 KiB a trailer section may take.
  // Under a sanitizer or valgrind their own memory would be measured.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (!kUnderValgrind) {
    EXPECT_LE(outcome.peakRssKib, 16 * 1024);
  }
#endif
}

TEST_F(HostileServer, HoldsNothingOfTheBodyOfAFailedStatus) {
  // 200 MB promised, or streamed after an unasked protocol switch, and sent
  // as fast as the check takes it: a check that read it would hold it all,
  // one that judges the status first holds none.
  constexpr std::size_t kBodyBytes = 200'000'000;
  const struct {
    const char* name;
    std::string head;
    std::string out;
  } kCases[] = {
      {"a 404",
       "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n",
       unableToFetchLine(endpoint(), "404 Not Found")},
      {"an unasked 101",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
       "UNKNOWN: GET " + endpoint() + ": unasked protocol switch '101 Switching Protocols'\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.push({c.head, Reply::Then::kClose, kBodyBytes});
    const CheckOutcome outcome = run();
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exitStatus, 3);
    // What any run holds whatever the body: the program, libcurl, the C
    // library (about 10 MiB). Under a sanitizer or valgrind their own
    // memory would be measured too.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (!kUnderValgrind) {
      EXPECT_LE(outcome.peakRssKib, 16 * 1024);
    }
#endif
  }
}

}  // namespace
}  // namespace dutylamp::testing
