// The response head: status line checks, interim responses, the fields we
// read, and whether the head was complete.
#include "dutylamp/http_response.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dutylamp {
namespace {

// Feeds `lines` in order; returns the first error, or "" when all were taken.
std::string feedAll(ResponseHead& head, const std::vector<std::string>& lines) {
  // Feeding stops at the first refused line, so later lines are never seen by the head.
  for (const std::string& line : lines) {
    const auto fed = head.feed(line);
    if (!fed) return fed.error();
  }
  return "";
}

// The code must be exactly three digits, followed by a space or the line end, after HTTP/1.0 or
// HTTP/1.1. HTTP/2, a sign or a fourth digit is refused. A code below 100 such as 099 is accepted
// as 99. The status text drops the line ending and the spaces before the code but keeps trailing
// ones. Control bytes appear escaped in the error.
TEST(ResponseHead, ChecksTheStatusLine) {
  const struct {
    const char* line;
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
      {"Content-Type: text/plain\r\n", 0, "the response does not start with a status line"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    ResponseHead head;
    const auto fed = head.feed(c.line);
    if (c.status == 0) {
      ASSERT_FALSE(fed);
      EXPECT_EQ(fed.error(), c.textOrError);
    } else {
      ASSERT_TRUE(fed) << fed.error();
      EXPECT_EQ(head.status(), c.status);
      EXPECT_EQ(head.statusText(), c.textOrError);
      // A status line alone never completes the head; only the blank line after the fields does.
      EXPECT_FALSE(head.complete());
    }
  }
}

// The fields of 1xx heads are dropped with them: the Location of the 100 and the gzip encoding of
// the 103 do not reach the final 200 head.
TEST(ResponseHead, ForgetsInterimResponsesAndIgnoresTrailers) {
  ResponseHead head;
  ASSERT_EQ(feedAll(head, {"HTTP/1.1 100 Continue\r\n", "Location: /interim\r\n", "\r\n"}), "");
  EXPECT_FALSE(head.complete());
  ASSERT_EQ(feedAll(head, {"HTTP/1.1 103 Early Hints\r\n", "Content-Encoding: gzip\r\n", "\r\n",
                           "HTTP/1.1 200 OK\r\n", "Content-Length: 7\r\n"}),
            "");
  EXPECT_FALSE(head.complete());
  EXPECT_FALSE(head.location());
  EXPECT_FALSE(head.gzip());
  // Once the final head is complete, further lines are taken without error and change nothing,
  // even a later status line with code 999 or a Location.
  ASSERT_EQ(feedAll(head, {"\r\n", "Location: /trailer\r\n", "HTTP/1.1 999 nonsense\r\n"}), "");
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status(), 200);
  EXPECT_FALSE(head.location());
  EXPECT_EQ(head.contentLength(), 7u);
}

// After an interim head's blank line the next line must be a status line; a field there gets the
// same error as a response with no status line.
TEST(ResponseHead, HeadersAfterAnInterimBlankLineNeedANewStatusLine) {
  ResponseHead head;
  EXPECT_EQ(feedAll(head, {"HTTP/1.1 100 Continue\r\n", "\r\n", "X: y\r\n"}),
            "the response does not start with a status line");
}

// Field names match in any case, and values are trimmed of spaces and tabs. An empty Location is
// skipped, and the first non-empty one is kept. Content-Encoding means gzip only when its value is
// just gzip in any case; a list, x-gzip, or br followed by gzip is not. Content-Length must be all
// digits and must fit, and the first one is kept. A line without a colon is ignored, not refused.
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
      {{"Content-Length: 12a\r\n"}, nullptr, false, -1},
      {{"Content-Length: 99999999999999999999\r\n"}, nullptr, false, -1},
      {{"Content-Length: 5\r\n", "Content-Length: 6\r\n"}, nullptr, false, 5},
      {{"no colon here\r\n"}, nullptr, false, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fields.front());
    ResponseHead head;
    // Each case's fields sit between a 302 status line and the blank line that completes the head.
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
      EXPECT_FALSE(head.contentLength());
    } else {
      EXPECT_EQ(head.contentLength(), static_cast<std::uint64_t>(c.length));
    }
  }
}

}  // namespace
}  // namespace dutylamp
