// writeLine must hand each line to standard output whole, with its line feed.
#include "dutylamp/report.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace dutylamp {
namespace {

// Runs `body` with file descriptor 1 pointing into a pipe; returns the bytes.
template <class F>
std::string captureStdout(F body) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  ::close(fds[1]);
  body();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return out;
}

TEST(WriteLine, AppendsOneLineFeedAndKeepsBytesVerbatim) {
  const std::string text("a@example.org has \0 bytes", 25);
  bool ok = false;
  const std::string out = captureStdout([&] { ok = writeLine(text); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, text + "\n");
}

TEST(WriteLine, ReportsAClosedStandardOutput) {
  const int saved = ::dup(STDOUT_FILENO);
  const int readOnly = ::open("/dev/null", O_RDONLY);
  ::dup2(readOnly, STDOUT_FILENO);
  const bool ok = writeLine("lost");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(readOnly);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace dutylamp
