// The test support itself: the end-to-end tests trust that the server
// answers the n-th request with the n-th reply, records the wire exactly and
// ends connections the way the script says, and that a run's output and
// status arrive whole.
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <string>

#include "support/check_process.hpp"
#include "support/raw_client.hpp"

namespace dutylamp::testing {
namespace {

TEST(LoopbackServerTest, RepliesInScriptOrderAcrossConnectionsAndRecordsEachHead) {
  LoopbackServer server;
  const std::string first = LoopbackServer::response(200, "OK", {{"X-A", "1"}}, "one");
  const std::string second = LoopbackServer::response(302, "Found", {{"Location", "/b"}}, "");
  const std::string third = LoopbackServer::response(404, "Not Found", {}, "three!");
  server.push({first});
  server.push({second});
  server.push({third});

  const std::string getA = "GET /a HTTP/1.1\r\nHost: x\r\nAuthorization:  Basic eDp5 \r\n\r\n";
  // A body announced by Content-Length must not be taken for the next head.
  const std::string postB = "POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  const std::string getC = "GET /c HTTP/1.1\r\n\r\n";
  const std::string getD = "GET /d HTTP/1.1\r\nhost: y\r\n\r\n";

  RawClient kept(server.port());
  ASSERT_TRUE(kept.connected());
  ASSERT_TRUE(kept.send(getA));
  // Each read asks for exactly one reply's length, so a reply that ran long or short fails the
  // comparison instead of spilling into the next one.
  EXPECT_EQ(kept.read(first.size()), first);
  // The client reuses the kept-alive connection and pipelines two requests.
  ASSERT_TRUE(kept.send(postB + getC));
  // The two pipelined requests must be answered in the order sent; the 302 reply has an empty
  // body, so response() gives it Content-Length: 0.
  EXPECT_EQ(kept.read(second.size() + third.size()), second + third);

  // A second connection: the three scripted replies are used up, so this fourth request gets the
  // server's script-exhausted reply.
  RawClient late(server.port());
  ASSERT_TRUE(late.connected());
  ASSERT_TRUE(late.send(getD));
  EXPECT_EQ(late.readToEnd(),
            "HTTP/1.1 500 script exhausted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Zero after readToEnd means the connection ended in an orderly close; the reset case below
  // expects ECONNRESET instead.
  EXPECT_EQ(late.lastError(), 0);

  const std::vector<RecordedRequest> requests = server.requests();
  // Four requests, not three: the pipelined POST and GET arrive in one send on the kept connection
  // but are recorded separately.
  ASSERT_EQ(requests.size(), 4u);
  // raw holds only the head: the POST's five body bytes end at the blank line and are absent from
  // its recorded raw, while connection numbers each accepted connection from 0.
  const struct {
    std::string requestLine;
    std::string raw;
    int connection;
  } kExpected[] = {
      {"GET /a HTTP/1.1", getA, 0},
      {"POST /b HTTP/1.1", "POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\n", 0},
      {"GET /c HTTP/1.1", getC, 0},
      {"GET /d HTTP/1.1", getD, 1},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(kExpected[i].requestLine);
    EXPECT_EQ(requests[i].requestLine, kExpected[i].requestLine);
    EXPECT_EQ(requests[i].raw, kExpected[i].raw);
    EXPECT_EQ(requests[i].connection, kExpected[i].connection);
  }
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(requests[0].headers, (Headers{{"Host", "x"}, {"Authorization", "Basic eDp5"}}));
  // Header lookup ignores the case of the name, and a header that was not sent gives an empty
  // string.
  EXPECT_EQ(requests[0].header("authorization"), "Basic eDp5");
  EXPECT_EQ(requests[0].header("Referer"), "");
  EXPECT_EQ(requests[3].header("HOST"), "y");
}

// The reply announces 100 body bytes but carries 7, so the client can only learn that the reply
// ended from the way the connection ends.
TEST(LoopbackServerTest, EndsTheConnectionAsScripted) {
  const std::string truncated = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
  const struct {
    const char* name;
    Reply::Then then;
    int endError;
  } kCases[] = {
      {"close", Reply::Then::kClose, 0},
      {"reset", Reply::Then::kReset, ECONNRESET},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server;
    server.push({truncated, c.then});
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET / HTTP/1.1\r\n\r\n"));
    const std::string got = client.readToEnd();
    // Only after a close are the bytes compared; after a reset, only the error is checked.
    if (c.then == Reply::Then::kClose) {
      EXPECT_EQ(got, truncated);
    }
    EXPECT_EQ(client.lastError(), c.endError);
  }
}

// The end-to-end tests count on a hold that ran out, and on no other, to
// show a client that waited for what it should not have.
TEST(LoopbackServerTest, CountsTheHoldsAClientOutwaited) {
  // Both connections get a held reply; only the second client waits the hold out, so holdsRunOut
  // must be 1, not 2.
  const std::string truncated = "HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\npartial";
  LoopbackServer server;
  server.push({truncated, Reply::Then::kHold});
  server.push({truncated, Reply::Then::kHold});
  {
    // The scope makes this client close its connection while the server is still holding it.
    RawClient gone(server.port());
    ASSERT_TRUE(gone.connected());
    ASSERT_TRUE(gone.send("GET /gone HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(gone.read(truncated.size()), truncated);
  }  // closed during its hold
  RawClient waiting(server.port());
  ASSERT_TRUE(waiting.connected());
  ASSERT_TRUE(waiting.send("GET /waiting HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(waiting.readToEnd(), truncated);  // ends once the hold ran out
  EXPECT_EQ(waiting.lastError(), 0);
  EXPECT_EQ(server.holdsRunOut(), 1u);
}

// "xyz" gains Content-Length: 3; a transfer-encoding header, even in lower case, counts as
// framing, so none is added.
TEST(LoopbackServerTest, ResponseAddsContentLengthOnlyWhenUnframed) {
  EXPECT_EQ(LoopbackServer::response(201, "Created", {{"A", "b"}}, "xyz"),
            "HTTP/1.1 201 Created\r\nA: b\r\nContent-Length: 3\r\n\r\nxyz");
  EXPECT_EQ(LoopbackServer::response(200, "OK", {{"transfer-encoding", "chunked"}}, "0\r\n\r\n"),
            "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n0\r\n\r\n");
}

TEST(EncodingsTest, GzipBytesInflatesBackToTheInput) {
  const std::string input = std::string(100000, 'a') + "[{\"email\":\"x\"}]";
  const std::string packed = gzipBytes(input);
  // 18 bytes is the smallest gzip member: a 10-byte header and an 8-byte trailer.
  ASSERT_GE(packed.size(), 18u);
  EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");  // a gzip member, not a zlib stream

  z_stream stream{};
  // Adding 16 to windowBits makes zlib accept only a gzip wrapper, so a zlib stream would fail
  // here.
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  // The spare byte lets output longer than the input show up in the comparison rather than stop
  // exactly at the input's length.
  std::string out(input.size() + 1, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  // No bytes may follow the gzip member.
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(out, input);
}

// Sizes are hex: 26 bytes give "1a". A chunk size of 0 sends the whole body as one chunk, and an
// empty body yields only the final zero chunk.
TEST(EncodingsTest, ChunkedFramesEveryPieceWithItsHexSize) {
  const struct {
    std::string body;
    std::size_t chunkSize;
    std::string expected;
  } kCases[] = {
      {"", 4, "0\r\n\r\n"},
      {"hello world", 4, "4\r\nhell\r\n4\r\no wo\r\n3\r\nrld\r\n0\r\n\r\n"},
      {std::string(26, 'z'), 0, "1a\r\n" + std::string(26, 'z') + "\r\n0\r\n\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(chunked(c.body, c.chunkSize), c.expected);
  }
}

TEST(RunProcessTest, PassesOnlyTheGivenEnvironmentAndCapturesBothStreams) {
  // env prints its whole environment, so only A and B may appear; the value with a space stays one
  // entry.
  const CheckOutcome env = runProcess("/usr/bin/env", {"A=1", "B=two words"});
  EXPECT_EQ(env.out, "A=1\nB=two words\n");
  EXPECT_EQ(env.err, "");
  EXPECT_EQ(env.exitStatus, 0);

  // With sh -c, the argument after the script becomes $0, here "zero"; $line stays empty, leaving
  // the space before the line feed.
  const CheckOutcome shell = runProcess(
      "/bin/sh", {}, {"-c", "read line; echo out \"$0\" \"$line\"; echo err >&2; exit 3", "zero"});
  EXPECT_EQ(shell.out, "out zero \n");  // stdin is /dev/null: read gets nothing
  EXPECT_EQ(shell.err, "err\n");
  EXPECT_EQ(shell.exitStatus, 3);
  EXPECT_FALSE(shell.signaled);
}

TEST(RunProcessTest, MeasuresTheChildsPeakMemory) {
  // dd reads into one 64 MiB buffer, so all of it becomes resident.
  const CheckOutcome dd = runProcess(
      "/bin/dd", {}, {"if=/dev/zero", "of=/dev/null", "bs=64M", "count=1", "status=none"});
  ASSERT_EQ(dd.exitStatus, 0) << dd.err;
  // peakRssKib counts KiB: 64 MiB is 65536 KiB.
  EXPECT_GE(dd.peakRssKib, 64 * 1024);
}

TEST(RunProcessTest, ReportsSignalsAndProgramsThatCannotStart) {
  // The shell kills itself with signal 9: signaled is set and exitStatus is -1, having no exit
  // code.
  const CheckOutcome killed = runProcess("/bin/sh", {}, {"-c", "kill -9 $$"});
  EXPECT_TRUE(killed.signaled);
  EXPECT_EQ(killed.exitStatus, -1);

  // A program that cannot start is not signaled, still gets -1, and its path appears in err.
  const CheckOutcome missing = runProcess("/nonexistent/dutylamp", {});
  EXPECT_FALSE(missing.signaled);
  EXPECT_EQ(missing.exitStatus, -1);
  EXPECT_NE(missing.err.find("/nonexistent/dutylamp"), std::string::npos);
}

}  // namespace
}  // namespace dutylamp::testing
