// What the hostile end-to-end suites share: a check run with a distinctive
// service password and a proxy URL carrying credentials in its
// environment, and the rules every run must keep whatever the peer or the
// host throws at it: one line on standard output, nothing on standard
// error, exit status 0, 2 or 3, no crash and neither secret shown.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/check_process.hpp"
#include "support/loopback_server.hpp"
#include "support/report_lines.hpp"
#include "under_valgrind.hpp"

namespace dutylamp::testing {

inline constexpr char kHostilePassword[] = "Zq8-hostile-PASSWORD-7d1";
inline constexpr char kProxyUser[] = "proxyuser";
inline constexpr char kProxySecret[] = "Proxy-SECRET-91x";
inline constexpr char kRosterPath[] = "/readonly/contact/oncall_all";

// One roster entry with every member.
inline std::string rosterEntry(const std::string& email, const std::string& lastActive) {
  return R"({"email":")" + email + R"(","end_time":"2019-01-02 00:00:00",)" +
         R"("start_time":"2019-01-01 00:00:00","jabber":"x@jabber.example","last_active":")" +
         lastActive + R"(","oncall_active":true})";
}

// The UTC wall-clock reading `minutes` and 30 seconds ago, as the service
// writes it: the check reads it as CEST, so a zone whose CEST is UTC+2
// makes it 120 minutes older than a host that falls back to UTC does.
inline std::string utcMinutesAgo(long minutes) {
  const std::time_t at = std::time(nullptr) - minutes * 60 - 30;
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

class HostileRun : public ::testing::Test {
 protected:
  [[nodiscard]] std::string rosterHost() const {
    return "roster.localhost:" + std::to_string(server_.port());
  }
  [[nodiscard]] std::string endpoint() const { return "http://" + rosterHost() + kRosterPath; }
  // A proxy URL with credentials for the port given: the roster server
  // itself when the run goes through it, else a server never reached.
  [[nodiscard]] static std::string proxyUrl(std::uint16_t port) {
    return std::string("http://") + kProxyUser + ":" + kProxySecret +
           "@127.0.0.1:" + std::to_string(port);
  }

  // The settings of a run; `extra` comes first and so overrides them.
  [[nodiscard]] std::vector<std::string> environment(const std::vector<std::string>& extra,
                                                     bool throughProxy) const {
    std::vector<std::string> variables = extra;
    variables.insert(variables.end(), {"DUTYLAMP_HOST=" + rosterHost(), "DUTYLAMP_USER=svc",
                                       std::string("DUTYLAMP_PASSWORD=") + kHostilePassword});
    if (throughProxy) {
      variables.push_back("HTTP_PROXY=" + proxyUrl(server_.port()));
    } else {
      variables.push_back("HTTP_PROXY=" + proxyUrl(unusedProxy_.port()));
      variables.push_back("NO_PROXY=roster.localhost");
    }
    return variables;
  }

  // Runs the check and holds it to the rules every hostile run keeps.
  [[nodiscard]] CheckOutcome run(const std::vector<std::string>& extra = {},
                                 bool throughProxy = false) const {
    CheckOutcome outcome = runProcess(DUTYLAMP_BINARY, environment(extra, throughProxy));
    EXPECT_FALSE(outcome.signaled);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.exitStatus == 0 || outcome.exitStatus == 2 || outcome.exitStatus == 3)
        << outcome.exitStatus;
    if (outcome.exitStatus != 2) {
      EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "not one line: " << outcome.out;
    }
    for (const char* secret : {kHostilePassword, kProxySecret, "Zq8-hostile", "SECRET-91x",
                               /* base64 of "svc:Zq8-hostile-PASSWORD-7d1" */
                               "c3ZjOlpxOC1ob3N0aWxlLVBBU1NXT1JELTdkMQ"}) {
      EXPECT_EQ(outcome.out.find(secret), std::string::npos) << outcome.out.substr(0, 300);
    }
    return outcome;
  }

  // The first bytes of `out`, for a readable failure message.
  [[nodiscard]] static std::string head(const std::string& out) { return out.substr(0, 200); }

  // Holds a run started without run() to the same rules: `out` is the whole
  // output or a prefix ending in "...", and none of `hidden` may show.
  static void expectOneLine(const CheckOutcome& outcome, const std::string& out,
                            std::initializer_list<const char*> hidden) {
    EXPECT_FALSE(outcome.signaled);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitStatus, out.starts_with("UNKNOWN") ? 3 : 0);
    EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1)
        << "not one line: " << head(outcome.out);
    const std::size_t dots = out.find("...");
    if (dots == std::string::npos) {
      EXPECT_EQ(outcome.out, out);
    } else {
      EXPECT_EQ(outcome.out.rfind(out.substr(0, dots), 0), 0u) << head(outcome.out);
    }
    for (const char* secret : hidden) {
      EXPECT_EQ(outcome.out.find(secret), std::string::npos) << head(outcome.out);
    }
  }

  LoopbackServer server_;
  LoopbackServer unusedProxy_;
};

}  // namespace dutylamp::testing
