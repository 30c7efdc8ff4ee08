// The report writer: whole lines only, several to a write of at most
// PIPE_BUF bytes, none lost on a descriptor that is non-blocking, and a
// report whole or not at all in a file that refuses part of it. Each
// report ends its process, so it runs in a child; a SOCK_SEQPACKET socket
// keeps the boundary of every write, so the tests see exactly what each
// write(2) carried.
#include "dutylamp/base/report.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace dutylamp {
namespace {

// `count` lines of the CRITICAL form, of slightly varying lengths.
std::string verdictLines(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += "admin" + std::to_string(i * 7919) +
           "@example.org has not updated the xmpp link within last 1500 minutes\n";
  }
  return out;
}

// What a report() in a child process wrote and how the child ended.
struct Reported {
  std::vector<std::string> writes;  // what each write(2) carried
  int status = -1;                  // the exit status; -1 when it did not exit
};

// Runs report(lines, status) in a child whose standard output is one end
// of a SOCK_SEQPACKET pair, and collects the other end as it writes.
Reported reportInChild(std::string_view lines, ExitStatus status) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[1]);
    ::dup2(fds[0], STDOUT_FILENO);
    report(lines, status);
  }
  ::close(fds[0]);
  Reported reported;
  std::vector<char> buffer(1 << 20);
  for (ssize_t n; (n = ::recv(fds[1], buffer.data(), buffer.size(), 0)) > 0;) {
    reported.writes.emplace_back(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[1]);
  int waited = 0;
  EXPECT_EQ(::waitpid(child, &waited, 0), child);
  if (WIFEXITED(waited)) reported.status = WEXITSTATUS(waited);
  return reported;
}

TEST(Report, PacksWholeLinesIntoWritesOfAtMostAPipeBuffer) {
  const std::string longLine = std::string(10000, 'l') + "\n";
  const std::string fullBatch = std::string(PIPE_BUF - 1, 'f') + "\n";
  const struct {
    const char* name;
    std::string lines;
    std::size_t mostWrites;  // for short lines: about one write per batch
  } kCases[] = {
      {"one line", "a@example.org has not updated the xmpp link within last 1500 minutes\n", 1},
      {"50,000 lines", verdictLines(50000), verdictLines(50000).size() / (PIPE_BUF - 100) + 1},
      {"a long line among short ones", verdictLines(3) + longLine + verdictLines(3), 3},
      {"a line of exactly one batch", verdictLines(1) + fullBatch + verdictLines(1), 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Reported reported = reportInChild(c.lines, ExitStatus::kCritical);
    EXPECT_EQ(reported.status, 2);
    EXPECT_LE(reported.writes.size(), c.mostWrites);
    std::string joined;
    for (const std::string& write : reported.writes) {
      ASSERT_FALSE(write.empty());
      EXPECT_EQ(write.back(), '\n') << "a write that ends inside a line";
      // Only a single line may exceed a batch.
      if (write.size() > PIPE_BUF) {
        EXPECT_EQ(write.find('\n'), write.size() - 1);
      }
      joined += write;
    }
    EXPECT_EQ(joined, c.lines);
  }
}

TEST(Report, WaitsOnANonBlockingPipeInsteadOfDroppingLines) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  // The smallest pipe the kernel allows, full before the first write, so
  // that writing has to wait for the reader again and again.
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  while (::write(fds[1], "x", 1) == 1) {
  }
  ::fcntl(fds[0], F_SETFL, 0);  // only the writing end stays non-blocking
  const std::string lines = verdictLines(3000);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    report(lines, ExitStatus::kCritical);
  }
  ::close(fds[1]);
  std::string received;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int waited = 0;
  ASSERT_EQ(::waitpid(child, &waited, 0), child);
  EXPECT_TRUE(WIFEXITED(waited) && WEXITSTATUS(waited) == 2) << waited;
  ASSERT_GE(received.size(), lines.size());
  EXPECT_EQ(received.substr(received.size() - lines.size()), lines);
  EXPECT_EQ(received.find_first_not_of('x'), received.size() - lines.size());
}

// Everything that was written into one end of a SOCK_SEQPACKET pair and is
// waiting at the other, `fd`.
std::string waitingAt(int fd) {
  std::string out;
  std::vector<char> buffer(1 << 16);
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

TEST(ReportDeathTest, EndsWithTheVerdictsStatusOnceTheReportIsOut) {
  const struct {
    ExitStatus status;
    std::string lines;
  } kCases[] = {
      {ExitStatus::kOk, "All the admins has updated the xmpp link within last 30 minutes\n"},
      {ExitStatus::kCritical, verdictLines(3)},
      {ExitStatus::kUnknown, "UNKNWON: dutylamp is unable to fetch json from 'x': 404 Gone\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lines);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    EXPECT_EXIT(
        {
          ::dup2(fds[0], STDOUT_FILENO);
          report(c.lines, c.status);
        },
        ::testing::ExitedWithCode(static_cast<int>(c.status)), "");
    EXPECT_EQ(waitingAt(fds[1]), c.lines);
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

// Where no one is left to read a line, the scheduler still reads the status.
TEST(ReportDeathTest, KeepsTheVerdictsStatusWhenAPipeOrADeviceRefuses) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  ::close(fds[1]);  // the reader is gone: EPIPE, as the check ignores SIGPIPE
  const int full = ::open("/dev/full", O_WRONLY);  // ENOSPC, but not a file that stays
  ASSERT_GE(full, 0);
  const int readOnly = ::open("/dev/null", O_RDONLY);  // EBADF: takes no byte at all
  ASSERT_GE(readOnly, 0);
  for (const int fd : {fds[0], full, readOnly}) {
    SCOPED_TRACE(fd == full       ? "/dev/full"
                 : fd == readOnly ? "a descriptor open for reading only"
                                  : "a socket without a reader");
    EXPECT_EXIT(
        {
          std::signal(SIGPIPE, SIG_IGN);
          ::dup2(fd, STDOUT_FILENO);
          report(verdictLines(200), ExitStatus::kCritical);
        },
        ::testing::ExitedWithCode(2), "");
  }
  ::close(fds[0]);
  ::close(full);
  ::close(readOnly);
}

// A regular file in memory holding `earlier`, with its offset after it.
// `shrinkable` false seals it against shrinking, as an append-only file is.
int fileHolding(std::string_view earlier, bool shrinkable = true) {
  const int fd = ::memfd_create("report", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, earlier.data(), earlier.size()), static_cast<ssize_t>(earlier.size()));
  if (!shrinkable) {
    EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  }
  return fd;
}

std::string contentOf(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  EXPECT_EQ(::pread(fd, content.data(), content.size(), 0), status.st_size);
  return content;
}

// In a child: standard output `fd`, files limited to `limit` bytes (EFBIG,
// not SIGXFSZ, beyond it, as the check ignores the signal), then `write`.
template <class Write>
void reportUnderLimit(int fd, std::size_t limit, Write write) {
  const rlimit fileSize = {limit, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &fileSize);
  std::signal(SIGXFSZ, SIG_IGN);
  ::dup2(fd, STDOUT_FILENO);
  write();
}

TEST(ReportDeathTest, CutsARegularFileThatRefusesPartBackToWhereTheReportBegan) {
  const std::string earlier = "the line of an earlier run\n";
  const std::string lines = verdictLines(3000);
  const std::string cause = "UNKNOWN: cannot write the report to standard output: File too large\n";
  const std::string description(300, 'd');  // an UNKNOWN line longer than the cause line
  const struct {
    const char* name;
    bool unknownLine;     // failUnknown(description), else report(lines, kCritical)
    bool append;          // written through O_APPEND
    std::size_t room;     // the bytes the file may grow by
    std::string written;  // what follows `earlier` in the file then
  } kCases[] = {
      {"the limit inside the third batch", false, false, 2 * PIPE_BUF + 100, cause},
      {"the same through O_APPEND", false, true, 2 * PIPE_BUF + 100, cause},
      {"room for the cause line exactly", false, false, cause.size(), cause},
      {"room for all but one byte of the cause line", false, false, cause.size() - 1, ""},
      {"no room at all", false, false, 0, ""},
      {"an UNKNOWN line too long for the room", true, false, 100, cause},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int file = fileHolding(earlier);
    const int out =
        c.append ? ::open(("/proc/self/fd/" + std::to_string(file)).c_str(), O_WRONLY | O_APPEND)
                 : file;
    ASSERT_GE(out, 0);
    EXPECT_EXIT(reportUnderLimit(out, earlier.size() + c.room,
                                 [&] {
                                   if (c.unknownLine) failUnknown(description);
                                   report(lines, ExitStatus::kCritical);
                                 }),
                ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(contentOf(file), earlier + c.written);
    if (out != file) ::close(out);
    ::close(file);
  }
}

// What cannot be taken back stays, but the status says it is no verdict,
// and nothing is written after the cut line.
TEST(ReportDeathTest, EndsWithUnknownWhenTheFileCannotBeCutBack) {
  const std::string earlier = "the line of an earlier run\n";
  const std::string lines = verdictLines(3000);
  const std::size_t room = 2 * PIPE_BUF + 100;
  const int file = fileHolding(earlier, /*shrinkable=*/false);
  EXPECT_EXIT(
      reportUnderLimit(file, earlier.size() + room, [&] { report(lines, ExitStatus::kCritical); }),
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(contentOf(file), earlier + lines.substr(0, room));
  ::close(file);
}

TEST(FailUnknownDeathTest, WritesOneUnknownLineAndExitsWithThree) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  EXPECT_EXIT(
      {
        ::dup2(fds[0], STDOUT_FILENO);
        failUnknown("the roster document is null");
      },
      ::testing::ExitedWithCode(3), "");
  char buffer[256];
  const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
            "UNKNOWN: the roster document is null\n");
}

}  // namespace
}  // namespace dutylamp
