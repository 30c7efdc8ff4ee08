// The response head: status line checks, interim responses, the fields we
// read, and whether the head was complete.
#include "dutylamp/exchange/response_head.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dutylamp/base/quote.hpp"

namespace dutylamp {
namespace {

using std::string_view_literals::operator""sv;

// Feeds `lines` in order; returns the first error, or "" when all were taken.
std::string feedAll(ResponseHead& head, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const auto fed = head.feed(line);
    if (!fed) return fed.error();
  }
  return "";
}

TEST(ResponseHead, ChecksTheStatusLine) {
  const struct {
    std::string_view line;
    int status;  // 0: refused
    const char* textOrError;
  } kCases[] = {
      {"HTTP/1.1 200 OK\r\n", 200, "200 OK"},
      {"HTTP/1.0 404 Not Found\r\n", 404, "404 Not Found"},
      {"HTTP/1.1 204\r\n", 204, "204"},
      {"HTTP/1.1   503  Busy  \n", 503, "503  Busy  "},  // leading spaces go, the rest stays
      {"HTTP/1.1 099 Low\r\n", 99, "099 Low"},
      {"HTTP/1.1 2000 OK\r\n", 0, "malformed status line 'HTTP/1.1 2000 OK'"},
      {"HTTP/1.1 20 OK\r\n", 0, "malformed status line 'HTTP/1.1 20 OK'"},
      {"HTTP/1.1 20x OK\r\n", 0, "malformed status line 'HTTP/1.1 20x OK'"},
      {"HTTP/1.1 200OK\r\n", 0, "malformed status line 'HTTP/1.1 200OK'"},
      {"HTTP/2 200\r\n", 0, "malformed status line 'HTTP/2 200'"},
      {"HTTP/1.1200 OK\r\n", 0, "malformed status line 'HTTP/1.1200 OK'"},
      {"HTTP/1.1 +20 OK\r\n", 0, "malformed status line 'HTTP/1.1 +20 OK'"},
      {"HTTP/1.1 \x01\x7f\r\n", 0, "malformed status line 'HTTP/1.1 \\x01\\x7f'"},
      // A reason phrase is tabs, spaces, visible ASCII and bytes from 0x80
      // up, which stay as sent; any other byte could forge a report line.
      {"HTTP/1.1 404 Nicht gefunden \xe2\x80\x94\t\xff\r\n", 404,
       "404 Nicht gefunden \xe2\x80\x94\t\xff"},
      {"HTTP/1.1 404 Not\rFound \x1b[31mRED\x1b[0m \xff\r\n", 0,
       "malformed status line 'HTTP/1.1 404 Not\\rFound \\x1b[31mRED\\x1b[0m \\xff'"},
      {"HTTP/1.1 200 O\x7fK\r\n", 0, "malformed status line 'HTTP/1.1 200 O\\x7fK'"},
      {"HTTP/1.1 200 O\0K\r\n"sv, 0, "malformed status line 'HTTP/1.1 200 O\\x00K'"},
      {"HTTP/1.1 200 OK\r\r\n", 0, "malformed status line 'HTTP/1.1 200 OK\\r'"},
      {"HTTP/1.1 503 Busy\nnow\n", 0, "malformed status line 'HTTP/1.1 503 Busy\\nnow'"},
      // Nothing of a 101 is taken: libcurl would pass all that follows it
      // off as the body of a final response.
      {"HTTP/1.1 101 Switching Protocols\r\n", 0,
       "unasked protocol switch '101 Switching Protocols'"},
      {"HTTP/1.1 101 \xff\r\n", 0, "unasked protocol switch '101 \\xff'"},
      {"Content-Type: text/plain\r\n", 0, "the response does not start with a status line"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(quoted(c.line));
    ResponseHead head;
    const auto fed = head.feed(c.line);
    if (c.status == 0) {
      ASSERT_FALSE(fed);
      EXPECT_EQ(fed.error(), c.textOrError);
    } else {
      ASSERT_TRUE(fed) << fed.error();
      EXPECT_EQ(head.status(), c.status);
      EXPECT_EQ(head.statusText(), c.textOrError);
      EXPECT_FALSE(head.complete());
    }
  }
}

TEST(ResponseHead, ForgetsInterimResponses) {
  ResponseHead head;
  ASSERT_EQ(feedAll(head, {"HTTP/1.1 100 Continue\r\n", "Location: /interim\r\n", "\r\n"}), "");
  EXPECT_FALSE(head.complete());
  ASSERT_EQ(feedAll(head, {"HTTP/1.1 103 Early Hints\r\n", "Content-Encoding: gzip\r\n", "\r\n",
                           "HTTP/1.1 200 OK\r\n", "Content-Length: 7\r\n"}),
            "");
  EXPECT_FALSE(head.complete());
  EXPECT_FALSE(head.location());
  EXPECT_FALSE(head.gzip());
  ASSERT_EQ(feedAll(head, {"\r\n"}), "");
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status(), 200);
  EXPECT_FALSE(head.location());
  EXPECT_EQ(head.bodyLength(), 7u);
}

// What follows a complete head is the trailer section of a chunked body:
// header lines, held to a head's form and size, and never read.
TEST(ResponseHead, ChecksTrailersAsAHeadAndIgnoresThem) {
  const std::string kPad = "X-Pad: ";
  // A trailer line of `size` bytes, its CRLF included.
  const auto padLine = [&kPad](std::size_t size) {
    return kPad + std::string(size - kPad.size() - 2, 'a') + "\r\n";
  };
  std::vector<std::string> atTheBound;
  for (std::size_t left = kMaxHeadBytes; left > 0; left -= atTheBound.back().size()) {
    atTheBound.push_back(padLine(std::min<std::size_t>(left, 1000)));
  }
  std::vector<std::string> pastTheBound = atTheBound;
  pastTheBound.back() = padLine(pastTheBound.back().size() + 1);
  const std::string tooLarge =
      "the trailer section exceeds " + std::to_string(kMaxHeadBytes) + " bytes";
  const struct {
    const char* name;
    std::vector<std::string> trailers;
    std::string error;
  } kCases[] = {
      {"fields, none of them read",
       {"Location: /trailer\r\n", "Content-Length: x\r\n", "\r\n"},
       ""},
      {"exactly the most a head may take", atTheBound, ""},
      {"one byte more", pastTheBound, tooLarge},
      {"a status line",
       {"HTTP/1.1 999 nonsense\r\n"},
       "malformed trailer line 'HTTP/1.1 999 nonsense'"},
      {"no colon", {"X-Ok: 1\r\n", "no colon\r\n"}, "malformed trailer line 'no colon'"},
      {"a folded line", {"X-Long: a\r\n", " folded\r\n"}, "malformed trailer line ' folded'"},
      {"a control byte in the name", {"X-\x1b: z\n"}, "malformed trailer line 'X-\\x1b: z'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResponseHead head;
    ASSERT_EQ(feedAll(head, {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n", "\r\n"}), "");
    EXPECT_EQ(feedAll(head, c.trailers), c.error);
    EXPECT_TRUE(head.complete());
    EXPECT_EQ(head.status(), 200);
    EXPECT_FALSE(head.location());
    EXPECT_EQ(head.bodyLength(), std::nullopt);
  }
}

TEST(ResponseHead, HeadersAfterAnInterimBlankLineNeedANewStatusLine) {
  ResponseHead head;
  EXPECT_EQ(feedAll(head, {"HTTP/1.1 100 Continue\r\n", "\r\n", "X: y\r\n"}),
            "the response does not start with a status line");
}

// Inside a head, only header lines: a status line there is one of them
// that a server may use to pass a different status off as the real one.
TEST(ResponseHead, RefusesAnythingButHeaderLinesInsideAHead) {
  const struct {
    std::vector<std::string> lines;
    const char* error;
  } kCases[] = {
      {{"HTTP/1.1 404 Not Found\r\n", "HTTP/1.1 200 OK: x\r\n"},
       "malformed header line 'HTTP/1.1 200 OK: x'"},
      {{"HTTP/1.1 500 Oops\r\n", "HTTP/1.1 302 Found\r\n", "Location: /ok\r\n"},
       "malformed header line 'HTTP/1.1 302 Found'"},
      {{"HTTP/1.1 100 Continue\r\n", "HTTP/1.1 200 OK\r\n"},
       "malformed header line 'HTTP/1.1 200 OK'"},
      {{"HTTP/1.1 200 OK\r\n", "no colon here\r\n"}, "malformed header line 'no colon here'"},
      {{"HTTP/1.1 200 OK\r\n", ": no name\r\n"}, "malformed header line ': no name'"},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length : 2\r\n"},
       "malformed header line 'Content-Length : 2'"},
      {{"HTTP/1.1 200 OK\r\n", "X(y): z\r\n"}, "malformed header line 'X(y): z'"},
      {{"HTTP/1.1 200 OK\r\n", "X-Long: a\r\n", " folded\r\n"}, "malformed header line ' folded'"},
      {{"HTTP/1.1 200 OK\r\n", "X-\x01: z\r\n"}, "malformed header line 'X-\\x01: z'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lines.back());
    ResponseHead head;
    EXPECT_EQ(feedAll(head, c.lines), c.error);
  }
  // Every token character may form a name.
  ResponseHead head;
  EXPECT_EQ(feedAll(head, {"HTTP/1.1 200 OK\r\n", "!#$%&'*+-.^_`|~09azAZ:\r\n", "\r\n"}), "");
  EXPECT_TRUE(head.complete());
}

TEST(ResponseHead, ReadsTheFieldsItNeeds) {
  const struct {
    std::vector<std::string> fields;
    const char* location;  // nullptr: none
    bool gzip;
    long long length;  // -1: none
  } kCases[] = {
      {{"location:  /next \t\r\n"}, "/next", false, -1},
      {{"Location:\r\n", "Location: /second\r\n"},
       "/second",
       false,
       -1},  // empty counts as missing
      {{"Location: /first\r\n", "Location: /second\r\n"}, "/first", false, -1},
      {{"Content-Encoding: GZip \r\n"}, nullptr, true, -1},
      {{"Content-Encoding: gzip, identity\r\n"}, nullptr, false, -1},
      {{"Content-Encoding: br\r\n", "Content-Encoding: gzip\r\n"}, nullptr, false, -1},
      {{"Content-Encoding: x-gzip\r\n"}, nullptr, false, -1},
      {{"Content-Length: 123\r\n"}, nullptr, false, 123},
      {{"Content-Length: 5\r\n", "Content-Length: 005\r\n"}, nullptr, false, 5},
      {{"Content-Length: 5 , 5,,\r\n"}, nullptr, false, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fields.front());
    ResponseHead head;
    std::vector<std::string> lines = {"HTTP/1.1 302 Found\r\n"};
    lines.insert(lines.end(), c.fields.begin(), c.fields.end());
    lines.push_back("\r\n");
    ASSERT_EQ(feedAll(head, lines), "");
    EXPECT_TRUE(head.complete());
    if (c.location == nullptr) {
      EXPECT_FALSE(head.location());
    } else {
      EXPECT_EQ(head.location(), std::optional<std::string>(c.location));
    }
    EXPECT_EQ(head.gzip(), c.gzip);
    if (c.length < 0) {
      EXPECT_FALSE(head.bodyLength());
    } else {
      EXPECT_EQ(head.bodyLength(), static_cast<std::uint64_t>(c.length));
    }
  }
}

TEST(ResponseHead, RefusesContentLengthsThatDisagree) {
  const struct {
    const char* name;
    std::vector<std::string> fields;
  } kCases[] = {
      {"two fields", {"Content-Length: 5\r\n", "content-length: 6\r\n"}},
      {"a list", {"Content-Length: 5, 6\r\n"}},
      {"a field, then a list whose first value agrees",
       {"Content-Length: 5\r\n", "Content-Length: 5,6\r\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResponseHead head;
    std::vector<std::string> lines = {"HTTP/1.1 200 OK\r\n"};
    lines.insert(lines.end(), c.fields.begin(), c.fields.end());
    EXPECT_EQ(feedAll(head, lines), "the response has conflicting Content-Length values");
  }
  // An interim response's length is forgotten with it.
  ResponseHead head;
  EXPECT_EQ(feedAll(head, {"HTTP/1.1 100 Continue\r\n", "Content-Length: 9\r\n", "\r\n",
                           "HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "\r\n"}),
            "");
  EXPECT_EQ(head.bodyLength(), 2u);
}

// Anything but decimal numbers is refused, not read the way libcurl
// would: "2abc", "+2" and "2.0" as 2, "0x2" as 0, "1 5" as 1.
TEST(ResponseHead, RefusesAContentLengthThatIsNoListOfNumbers) {
  const struct {
    std::string_view field;
    const char* error;
  } kCases[] = {
      {"Content-Length: 2abc\r\n", "malformed Content-Length '2abc'"},
      {"Content-Length: +2\r\n", "malformed Content-Length '+2'"},
      {"Content-Length: 2.0\r\n", "malformed Content-Length '2.0'"},
      {"Content-Length: 0x2\r\n", "malformed Content-Length '0x2'"},
      {"Content-Length: 1 5\r\n", "malformed Content-Length '1 5'"},
      {"Content-Length: -1\r\n", "malformed Content-Length '-1'"},
      {"Content-Length: 10000000000000000000\r\n",
       "malformed Content-Length '10000000000000000000'"},
      {"Content-Length: 5, x\r\n", "malformed Content-Length '5, x'"},
      {"Content-Length: x, 5\r\n", "malformed Content-Length 'x, 5'"},
      {"Content-Length:\r\n", "malformed Content-Length ''"},
      {"Content-Length: , ,\r\n", "malformed Content-Length ', ,'"},
      {"Content-Length: 2\x1b[0m\r\n", "malformed Content-Length '2\\x1b[0m'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(quoted(c.field));
    ResponseHead head;
    EXPECT_EQ(feedAll(head, {"HTTP/1.1 200 OK\r\n", std::string(c.field)}), c.error);
  }
  // The largest length taken, and equal numbers however written.
  const struct {
    const char* field;
    std::uint64_t length;
  } kTaken[] = {
      {"Content-Length: 9999999999999999999\r\n", 9'999'999'999'999'999'999U},
      {"Content-Length: 0\r\n", 0},
      {"Content-Length: 007, 7,7\r\n", 7},
  };
  for (const auto& c : kTaken) {
    SCOPED_TRACE(c.field);
    ResponseHead head;
    ASSERT_EQ(feedAll(head, {"HTTP/1.1 200 OK\r\n", c.field, "\r\n"}), "");
    EXPECT_EQ(head.bodyLength(), c.length);
  }
}

// Where the body ends, as libcurl decides it: a Transfer-Encoding field of
// any value makes it ignore a length (chunked framing or the close ends the
// body then), and a 204 or 304 never has a body.
TEST(ResponseHead, FramesTheBodyAsLibcurlDoes) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    long long length;  // -1: only the body's end tells
  } kCases[] = {
      {"a length", {"HTTP/1.1 404 Not Found\r\n", "Content-Length: 5\r\n"}, 5},
      {"none", {"HTTP/1.1 404 Not Found\r\n"}, -1},
      {"chunked after a length",
       {"HTTP/1.1 302 Found\r\n", "Content-Length: 5\r\n", "Transfer-Encoding: chunked\r\n"},
       -1},
      {"chunked before a length",
       {"HTTP/1.0 302 Found\r\n", "transfer-encoding: Chunked\r\n", "Content-Length: 5\r\n"},
       -1},
      {"another transfer coding",
       {"HTTP/1.1 503 Busy\r\n", "Content-Length: 0\r\n", "Transfer-Encoding: identity\r\n"},
       -1},
      {"an empty Transfer-Encoding",
       {"HTTP/1.1 503 Busy\r\n", "Content-Length: 0\r\n", "Transfer-Encoding:\r\n"},
       -1},
      {"a 204", {"HTTP/1.1 204 No Content\r\n", "Transfer-Encoding: chunked\r\n"}, 0},
      {"a 304", {"HTTP/1.1 304 Not Modified\r\n", "Content-Length: 5\r\n"}, 0},
      {"an interim head's coding is forgotten",
       {"HTTP/1.1 100 Continue\r\n", "Transfer-Encoding: chunked\r\n", "\r\n",
        "HTTP/1.1 404 Not Found\r\n", "Content-Length: 5\r\n"},
       5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResponseHead head;
    std::vector<std::string> lines = c.lines;
    lines.push_back("\r\n");
    ASSERT_EQ(feedAll(head, lines), "");
    ASSERT_TRUE(head.complete());
    if (c.length < 0) {
      EXPECT_FALSE(head.bodyLength());
    } else {
      EXPECT_EQ(head.bodyLength(), static_cast<std::uint64_t>(c.length));
    }
  }
}

}  // namespace
}  // namespace dutylamp
