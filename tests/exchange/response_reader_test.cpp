// One transfer's head and body: a 200 body goes on as it arrives, decoded
// when gzip, any other is neither taken nor waited for, and how a transfer
// ended decides what comes back.
#include "dutylamp/exchange/response_reader.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "body_collector.hpp"
#include "gzip_member.hpp"

namespace dutylamp {
namespace {

// Feeds `head` line by line, then `body` in the given pieces, as the
// transport would; stops at the first refusal, as libcurl does.
struct Transfer {
  testing::BodyCollector collector;
  ResponseReader reader{collector};
  bool headTaken = true;
  bool waitedAfterHead = true;
  std::size_t bodyPiecesTaken = 0;

  Transfer(const std::vector<std::string>& head, const std::vector<std::string>& body) {
    for (const std::string& line : head) {
      headTaken = reader.takeHeadLine(line);
      if (!headTaken) return;
    }
    waitedAfterHead = reader.waitsForMore();
    for (const std::string& piece : body) {
      if (!reader.takeBody(piece)) return;
      ++bodyPiecesTaken;
    }
  }
};

TEST(ResponseReader, HandsOnOnlyA200BodyAndWaitsOnlyWhereABodyIsStillDue) {
  const struct {
    const char* name;
    std::vector<std::string> head;
    std::vector<std::string> body;
    bool waitedAfterHead;
    std::size_t piecesTaken;
    int status;
    std::string handedOn;
  } kCases[] = {
      {"200, body in two pieces",
       {"HTTP/1.1 200 OK\r\n", "Content-Length: 4\r\n", "\r\n"},
       {"[", "{}]"},
       true,
       2,
       200,
       "[{}]"},
      {"200 after an interim 100",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
       {"[]"},
       true,
       1,
       200,
       "[]"},
      {"404, part of its body with the head",
       {"HTTP/1.1 404 Not Found\r\n", "Content-Length: 100\r\n", "\r\n"},
       {"0123456789"},
       false,
       0,
       404,
       ""},
      {"503 chunked",
       {"HTTP/1.1 503 Busy\r\n", "Transfer-Encoding: chunked\r\n", "\r\n"},
       {},
       false,
       0,
       503,
       ""},
      {"500 read to the close", {"HTTP/1.1 500 Oops\r\n", "\r\n"}, {}, false, 0, 500, ""},
      {"302, whole body with the head",
       {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "Content-Length: 5\r\n", "\r\n"},
       {"moved"},
       false,
       1,
       302,
       ""},
      {"302 without a body",
       {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "Content-Length: 0\r\n", "\r\n"},
       {},
       true,
       0,
       302,
       ""},
      {"204", {"HTTP/1.1 204 No Content\r\n", "\r\n"}, {}, true, 0, 204, ""},
      // libcurl frames these by their chunks and ignores the length: a body
      // counted complete from it would leave the transfer waiting.
      {"302 chunked with a length, its first chunk with the head",
       {"HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "Content-Length: 5\r\n",
        "Transfer-Encoding: chunked\r\n", "\r\n"},
       {"moved"},
       false,
       0,
       302,
       ""},
      {"503 chunked with a length of 0",
       {"HTTP/1.1 503 Busy\r\n", "Content-Length: 0\r\n", "Transfer-Encoding: chunked\r\n", "\r\n"},
       {},
       false,
       0,
       503,
       ""},
      {"200 chunked with a length, kept whole",
       {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n", "Content-Length: 1\r\n", "\r\n"},
       {"[", "]"},
       true,
       2,
       200,
       "[]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Transfer transfer(c.head, c.body);
    ASSERT_TRUE(transfer.headTaken);
    EXPECT_EQ(transfer.waitedAfterHead, c.waitedAfterHead);
    EXPECT_EQ(transfer.bodyPiecesTaken, c.piecesTaken);
    const auto response = transfer.reader.finish("", false);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(transfer.collector.bytes, c.handedOn);
    // As they arrived: no piece is held back or gathered.
    EXPECT_EQ(transfer.collector.pieces, c.status == 200 ? c.piecesTaken : 0);
  }
}

TEST(ResponseReader, TellsAFailedTransferFromABodyCutShort) {
  const std::vector<std::string> okHead = {"HTTP/1.1 200 OK\r\n", "Content-Length: 9\r\n", "\r\n"};
  const struct {
    const char* name;
    std::vector<std::string> head;
    std::vector<std::string> body;  // only once the head is complete
    std::string cause;
    bool timedOut;
    const char* error;  // nullptr: the response comes back, with what arrived
  } kCases[] = {
      {"the server cut the body",
       okHead,
       {"[1,2"},
       "transfer closed with 5 bytes remaining",
       false,
       nullptr},
      {"the time ran out in the body",
       okHead,
       {"[1,2"},
       "Operation timed out",
       true,
       "Operation timed out"},
      {"refused before any head",
       {},
       {},
       "Couldn't connect to server",
       false,
       "Couldn't connect to server"},
      {"cut inside the head", {"HTTP/1.1 200 OK\r\n"}, {}, "Recv failure", false, "Recv failure"},
      {"head never completed, no error",
       {"HTTP/1.1 200 OK\r\n"},
       {},
       "",
       false,
       "the response head was cut short"},
      {"an unasked 101: nothing after its status line is taken",
       {"HTTP/1.1 101 Switching Protocols\r\n", "Upgrade: websocket\r\n", "\r\n"},
       {"\x81\x05hello"},
       "Failed writing header",
       false,
       "unasked protocol switch '101 Switching Protocols'"},
      {"a malformed line",
       {"HTTP/1.1 404 Not Found\r\n", "HTTP/1.1 200 OK: x\r\n"},
       {},
       "Failed writing header",
       false,
       "malformed header line 'HTTP/1.1 200 OK: x'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Transfer transfer(c.head, c.body);
    const auto response = transfer.reader.finish(c.cause, c.timedOut);
    if (c.error == nullptr) {
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(transfer.collector.bytes, "[1,2");
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error(), c.error);
    }
  }
}

TEST(ResponseReader, DecodesGzipOnlyForA200AndFailsOnCorruptData) {
  const std::string packed = gzipMember("[{\"email\":\"a@example.org\"}]");
  const auto gzipHead = [](const char* status) {
    return std::vector<std::string>{std::string("HTTP/1.1 ") + status + "\r\n",
                                    "Content-Encoding: gzip\r\n", "\r\n"};
  };
  const struct {
    const char* name;
    std::vector<std::string> head;
    std::vector<std::string> body;
    std::string handedOn;
    const char* error;  // nullptr: the response comes back
  } kCases[] = {
      {"a 200 in gzip, in three pieces",
       gzipHead("200 OK"),
       {packed.substr(0, 5), packed.substr(5, 7), packed.substr(12)},
       "[{\"email\":\"a@example.org\"}]",
       nullptr},
      {"cut short: what inflated went on",
       gzipHead("200 OK"),
       {packed.substr(0, packed.size() - 8)},
       "[{\"email\":\"a@example.org\"}]",
       nullptr},
      {"a 404's body is not decoded", gzipHead("404 Not Found"), {"not gzip"}, "", nullptr},
      {"not gzip at all",
       gzipHead("200 OK"),
       {"[]"},
       "",
       "the gzip body is corrupt (incorrect header check)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Transfer transfer(c.head, c.body);
    const auto response = transfer.reader.finish("", false);
    EXPECT_EQ(transfer.collector.bytes, c.handedOn);
    if (c.error == nullptr) {
      ASSERT_TRUE(response) << response.error();
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error(), c.error);
    }
  }
}

// The time limit is looked at between every two pieces handed on, a gzip
// body's inflated chunks included: a piece that inflates without end is
// cut after the chunk during which the time ran out, and the transfer
// fails as one that ran out of time.
TEST(ResponseReader, EndsTheBodyOnceTheTimeIsUpLookingBetweenEveryTwoPiecesHandedOn) {
  const std::string spaces(std::size_t{8} << 20, ' ');
  const std::string packed = gzipMember(spaces);
  const std::vector<std::string> plainHead = {"HTTP/1.1 200 OK\r\n", "\r\n"};
  const std::vector<std::string> gzipHead = {"HTTP/1.1 200 OK\r\n", "Content-Encoding: gzip\r\n",
                                             "\r\n"};
  const struct {
    const char* name;
    std::vector<std::string> head;
    std::vector<std::string> body;
    int looksBeforeTimeIsUp;  // -1: never up
    std::size_t piecesHandedOn;
  } kCases[] = {
      {"plain, up before the first piece", plainHead, {"[", "]"}, 0, 0},
      {"plain, up before the second piece", plainHead, {"[", "]"}, 1, 1},
      {"gzip, up after the third chunk of one piece", gzipHead, {packed}, 2, 3},
      {"gzip, never up", gzipHead, {packed}, -1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int looks = 0;
    testing::BodyCollector collector;
    ResponseReader reader(collector, [&] { return looks++ == c.looksBeforeTimeIsUp; });
    for (const std::string& line : c.head) ASSERT_TRUE(reader.takeHeadLine(line));
    bool taken = true;
    for (const std::string& piece : c.body) {
      if (!(taken = reader.takeBody(piece))) break;
    }
    const auto response = reader.finish(taken ? "" : "Failed writing received data", false);
    if (c.looksBeforeTimeIsUp < 0) {
      EXPECT_TRUE(taken);
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(collector.bytes, spaces);
      continue;
    }
    EXPECT_FALSE(taken);
    EXPECT_EQ(looks, c.looksBeforeTimeIsUp + 1);
    EXPECT_EQ(collector.pieces, c.piecesHandedOn);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.errorKind(), ErrorKind::kDeadline);
  }
}

// What the sink throws must not cross libcurl's frames: the transfer ends,
// and the exception comes out once it is over, before any other outcome
// (the sink's failure is what ended the transfer).
TEST(ResponseReader, EndsTheTransferOnWhatTheSinkThrowsAndRethrowsItFirst) {
  struct ThrowingSink final : BodySink {
    void take(std::string_view) override { throw std::bad_alloc(); }
  };
  const struct {
    const char* cause;
    bool timedOut;
  } kCases[] = {
      {"Failed writing received data", false},
      {"", false},
      {"Operation timed out", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cause);
    ThrowingSink sink;
    ResponseReader reader(sink);
    for (const char* line : {"HTTP/1.1 200 OK\r\n", "\r\n"}) {
      ASSERT_TRUE(reader.takeHeadLine(line));
    }
    EXPECT_FALSE(reader.takeBody("[]"));
    EXPECT_THROW(static_cast<void>(reader.finish(c.cause, c.timedOut)), std::bad_alloc);
  }
}

}  // namespace
}  // namespace dutylamp
