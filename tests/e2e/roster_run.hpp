// A run of the real binary against one loopback roster service, for the
// suites that script the service's roster and vary only the settings: the
// host and credentials come last, so a setting a test gives first wins.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/check_process.hpp"
#include "support/loopback_server.hpp"

namespace dutylamp::testing {

// A roster entry with just the two members the check reads.
inline std::string entry(const std::string& email, const std::string& lastActive) {
  return R"({"email":")" + email + R"(","last_active":")" + lastActive + R"("})";
}

class RosterRun : public ::testing::Test {
 protected:
  // Runs the check with `extra` before the service's host and credentials,
  // and holds it to the rules of every run: no signal, nothing on
  // standard error.
  CheckOutcome run(const std::vector<std::string>& extra) const {
    std::vector<std::string> environment = extra;
    environment.insert(environment.end(),
                       {"DUTYLAMP_HOST=127.0.0.1:" + std::to_string(server_.port()),
                        "DUTYLAMP_USER=svc", "DUTYLAMP_PASSWORD=pw"});
    CheckOutcome outcome = runProcess(DUTYLAMP_BINARY, environment);
    EXPECT_FALSE(outcome.signaled);
    EXPECT_EQ(outcome.err, "");
    return outcome;
  }

  LoopbackServer server_;
};

}  // namespace dutylamp::testing
