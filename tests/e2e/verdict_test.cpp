// The verdict is whole or not at all: a check that runs out of memory once
// its first line is out, or whose standard output is a file that runs out
// of room, must not leave half a verdict behind.
#include <errno.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostile_fixture.hpp"
#include "support/loopback_only.hpp"

namespace dutylamp::testing {
namespace {

class Verdict : public HostileRun {
 protected:
  // Answers with `count` entries, all stale: some 75 bytes of report each.
  void serveStaleRoster(int count) {
    std::string roster = "[";
    for (int i = 0; i < count; ++i) {
      roster += (i > 0 ? "," : "") +
                rosterEntry("p" + std::to_string(i) + "@roster.example.org", "0001-01-01 00:00:00");
    }
    server_.push({LoopbackServer::response(200, "OK", {}, roster + "]")});
  }

  // Runs the check through /bin/sh: the commands `setup`, then the check
  // with its standard output a new file at `path`, whose content is kept
  // in `content`.
  CheckOutcome runIntoFile(const std::string& setup, const std::string& path,
                           std::string* content) const {
    const CheckOutcome outcome =
        runProcess("/bin/sh", environment({}, false),
                   {"-c", setup + "exec \"$0\" >\"$1\"", DUTYLAMP_BINARY, path});
    std::ifstream file(path, std::ios::binary);
    content->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    EXPECT_FALSE(outcome.signaled);
    EXPECT_EQ(outcome.err, "");
    return outcome;
  }
};

TEST_F(Verdict, IsBuiltWholeBeforeTheFirstWrite) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's runtime must come first; a preloaded allocator cannot";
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
  const CheckOutcome outcome = run({std::string("LD_PRELOAD=") + DUTYLAMP_FAIL_ALLOC_AFTER_OUTPUT});
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.exitStatus, 2);
}

// 16 KiB with 5,000 bytes taken leaves the report two pages: 8 KiB of the
// 150 KB a roster of 2,000 stale entries makes.
TEST_F(Verdict, LeavesNoPartOfItOnAFullDisk) {
  if (const auto& why = notConfinedToLoopback()) {
    GTEST_SKIP() << "no private mount namespace to mount a small file system in: " << *why;
  }
  char folder[] = "/tmp/dutylamp-full-disk-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  if (::mount("tmpfs", folder, "tmpfs", 0, "size=16k") != 0) {
    const std::string why = std::strerror(errno);
    ::rmdir(folder);
    GTEST_SKIP() << "cannot mount a tmpfs of 16 KiB: " << why;
  }
  std::ofstream(std::string(folder) + "/taken", std::ios::binary) << std::string(5000, 't');
  serveStaleRoster(2000);
  std::string content;
  const CheckOutcome outcome = runIntoFile("", std::string(folder) + "/report", &content);
  ::umount2(folder, MNT_DETACH);
  ::rmdir(folder);
  EXPECT_EQ(content,
            "UNKNOWN: cannot write the report to standard output: No space left on device\n");
  EXPECT_EQ(outcome.exitStatus, 3);
}

// A file size limit of 8 KiB (ulimit -f counts 512-byte blocks) refuses
// the rest with EFBIG; its signal must not end the check halfway through.
TEST_F(Verdict, LeavesNoPartOfItAtAFileSizeLimit) {
  char path[] = "/tmp/dutylamp-report-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  serveStaleRoster(2000);
  std::string content;
  const CheckOutcome outcome = runIntoFile("ulimit -f 16 && ", path, &content);
  ::unlink(path);
  EXPECT_EQ(content, "UNKNOWN: cannot write the report to standard output: File too large\n");
  EXPECT_EQ(outcome.exitStatus, 3);
}

}  // namespace
}  // namespace dutylamp::testing
