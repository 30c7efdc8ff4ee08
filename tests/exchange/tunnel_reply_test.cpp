// The proxy's answer to CONNECT: where it ends the transfer, and what it
// says then.
#include "dutylamp/exchange/tunnel_reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dutylamp {
namespace {

TEST(TunnelReply, OpensOnA2xxHeadAndRefusesAnyOtherAtItsBlankLine) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::size_t taken;  // lines taken before the one that ends the transfer, or all
    const char* refusal;
  } kCases[] = {
      {"200", {"HTTP/1.1 200 Connection established\r\n", "\r\n"}, 2, ""},
      {"204 with fields", {"HTTP/1.0 204 OK\r\n", "Via: proxy\r\n", "\r\n"}, 3, ""},
      {"a 100 first", {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"}, 4, ""},
      // A body is promised and never read: the head says all there is.
      {"407 with a body to come",
       {"HTTP/1.1 407 Proxy Authentication Required\r\n", "Proxy-Authenticate: Basic\r\n",
        "Content-Length: 100\r\n", "\r\n"},
       3,
       "the proxy refused the tunnel: '407 Proxy Authentication Required'"},
      {"407, its reason quoted",
       {"HTTP/1.1 407 Nicht erlaubt \xff\r\n", "\r\n"},
       1,
       "the proxy refused the tunnel: '407 Nicht erlaubt \\xff'"},
      {"a status line with a control byte",
       {"HTTP/1.1 403 No\x1b[31m\r\n", "\r\n"},
       0,
       "the proxy's answer to CONNECT: malformed status line 'HTTP/1.1 403 No\\x1b[31m'"},
      {"302",
       {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n"},
       2,
       "the proxy refused the tunnel: '302 Found'"},
      {"a malformed line",
       {"HTTP/1.1 200 OK\r\n", "X(y): z\r\n"},
       1,
       "the proxy's answer to CONNECT: malformed header line 'X(y): z'"},
      {"not HTTP",
       {"SSH-2.0-OpenSSH\r\n"},
       0,
       "the proxy's answer to CONNECT: the response does not start with a status line"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TunnelReply reply;
    std::size_t taken = 0;
    while (taken < c.lines.size() && reply.take(c.lines[taken])) ++taken;
    EXPECT_EQ(taken, std::string(c.refusal).empty() ? c.lines.size() : c.taken);
    EXPECT_EQ(reply.refusal(), c.refusal);
  }
}

TEST(TunnelReply, ReadsTheAnswerToALaterConnectAfreshAfterATunnelOpened) {
  TunnelReply reply;
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n", "\r\n"}) {
    ASSERT_TRUE(reply.take(line));
  }
  EXPECT_TRUE(reply.take("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(reply.take("Content-Length: 7\r\n"));  // no conflict with the first answer's
  EXPECT_FALSE(reply.take("HTTP/1.1 200 OK\r\n"));   // a status line inside the head
  EXPECT_EQ(reply.refusal(),
            "the proxy's answer to CONNECT: malformed header line 'HTTP/1.1 200 OK'");
}

}  // namespace
}  // namespace dutylamp
