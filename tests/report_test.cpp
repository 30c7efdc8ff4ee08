// The report writer: whole lines only, several to a write of at most
// kBatchBytes, none lost on a descriptor that is non-blocking or refuses.
// A SOCK_SEQPACKET socket keeps the boundary of every write, so the tests
// see exactly what each write(2) carried.
#include "dutylamp/report.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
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

// Writes `lines` into one end of a SOCK_SEQPACKET pair while a thread
// collects the other end; returns one string per write.
std::vector<std::string> writesOf(std::string_view lines, bool* ok) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  std::vector<std::string> records;
  std::thread reader([&] {
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = ::recv(fds[1], buffer.data(), buffer.size(), 0)) > 0;) {
      records.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
  });
  *ok = writeLinesTo(fds[0], lines);
  ::shutdown(fds[0], SHUT_WR);
  reader.join();
  ::close(fds[0]);
  ::close(fds[1]);
  return records;
}

TEST(WriteLines, PacksWholeLinesIntoWritesOfAtMostABatch) {
  const std::string longLine = std::string(10000, 'l') + "\n";
  const std::string fullBatch = std::string(kBatchBytes - 1, 'f') + "\n";
  const struct {
    const char* name;
    std::string lines;
    std::size_t mostWrites;  // for short lines: about one write per batch
  } kCases[] = {
      {"one line", "a@example.org has not updated the xmpp link within last 1500 minutes\n", 1},
      {"50,000 lines", verdictLines(50000), verdictLines(50000).size() / (kBatchBytes - 100) + 1},
      {"a long line among short ones", verdictLines(3) + longLine + verdictLines(3), 3},
      {"a line of exactly one batch", verdictLines(1) + fullBatch + verdictLines(1), 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    const std::vector<std::string> writes = writesOf(c.lines, &ok);
    EXPECT_TRUE(ok);
    EXPECT_LE(writes.size(), c.mostWrites);
    std::string joined;
    for (const std::string& write : writes) {
      ASSERT_FALSE(write.empty());
      EXPECT_EQ(write.back(), '\n') << "a write that ends inside a line";
      // Only a single line may exceed a batch.
      if (write.size() > kBatchBytes) {
        EXPECT_EQ(write.find('\n'), write.size() - 1);
      }
      joined += write;
    }
    EXPECT_EQ(joined, c.lines);
  }
}

TEST(WriteLines, WaitsOnANonBlockingPipeInsteadOfDroppingLines) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  // The smallest pipe the kernel allows, full before the first write, so
  // that writing has to wait for the reader again and again.
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  while (::write(fds[1], "x", 1) == 1) {
  }
  ::fcntl(fds[0], F_SETFL, 0);  // only the writing end stays non-blocking
  const std::string lines = verdictLines(3000);
  std::string received;
  std::thread reader([&] {
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(writeLinesTo(fds[1], lines));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ASSERT_GE(received.size(), lines.size());
  EXPECT_EQ(received.substr(received.size() - lines.size()), lines);
  EXPECT_EQ(received.find_first_not_of('x'), received.size() - lines.size());
}

TEST(WriteLines, ReportsADescriptorThatRefusesBytes) {
  const int readOnly = ::open("/dev/null", O_RDONLY);
  EXPECT_FALSE(writeLinesTo(readOnly, verdictLines(2)));
  ::close(readOnly);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  ::close(fds[1]);  // the reader is gone: EPIPE, as SIGPIPE is ignored by the check
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(writeLinesTo(fds[0], verdictLines(2)));
  std::signal(SIGPIPE, previous);
  ::close(fds[0]);
}

// writeLine and failUnknown put one line in one write, without a copy.
TEST(WriteLine, WritesTheLineAndItsLineFeedAtOnce) {
  const std::string text("a@example.org has \0 bytes", 25);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[0], STDOUT_FILENO);
  const bool ok = writeLine(text);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fds[0]);
  char buffer[256];
  const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, 0);
  ::close(fds[1]);
  EXPECT_TRUE(ok);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), text + "\n");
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
