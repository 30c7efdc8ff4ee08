// The verdict is whole or not at all: a check that runs out of memory once
// its first line is out must not leave half a verdict behind.
#include <string>
#include <vector>

#include "hostile_fixture.hpp"

namespace dutylamp::testing {
namespace {

class Verdict : public HostileRun {};

TEST_F(Verdict, IsBuiltWholeBeforeTheFirstWrite) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's runtime must come first; a preloaded allocator cannot";
#endif
  if (kUnderValgrind) GTEST_SKIP() << "valgrind replaces the allocator the shim stands in for";
  // Addresses too long to fit a string's own buffer: each line's text
  // needs memory of its own.
  std::string roster = "[";
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    const std::string email = "stale-admin-" + std::to_string(i) + "@roster.example.org";
    roster += (i > 0 ? "," : "") + rosterEntry(email, "0001-01-01 00:00:00");
    expected += email + " has not updated the xmpp link within last 153722867 minutes\n";
  }
  roster += "]";
  server_.push({LoopbackServer::response(200, "OK", {}, roster)});
  const CheckOutcome outcome =
      run({std::string("LD_PRELOAD=") + DUTYLAMP_FAIL_ALLOC_AFTER_OUTPUT});
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.exitStatus, 2);
}

}  // namespace
}  // namespace dutylamp::testing
