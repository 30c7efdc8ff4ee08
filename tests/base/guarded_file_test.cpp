// The guarded file reader over a temporary folder holding each kind of file
// a setting might name: what is read, what is refused at once, and that a
// refusal names the path and the reason but never the content.
#include "dutylamp/base/guarded_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dutylamp {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLimit = 100;

class GuardedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dutylamp-guarded-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  [[nodiscard]] std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
    return (root_ / name).string();
  }

  fs::path root_;
};

TEST_F(GuardedFileTest, ReadsRegularFilesUpToTheLimit) {
  const std::string atLimit(kLimit, 's');
  const std::string path = write("limit", atLimit);
  fs::create_symlink(path, root_ / "link");
  const struct {
    const char* name;
    std::string path;
    std::string content;
  } kCases[] = {
      {"empty", write("empty", ""), ""},
      {"a line", write("line", "secret\n"), "secret\n"},
      {"NUL bytes kept", write("nul", std::string("a\0b", 3)), std::string("a\0b", 3)},
      {"exactly the limit", path, atLimit},
      {"through a symbolic link", (root_ / "link").string(), atLimit},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto read = readGuardedFile(c.path, kLimit);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.content);
  }
}

TEST_F(GuardedFileTest, RefusesAtOnceWhatCouldHangOrFloodTheRun) {
  const std::string fifo = (root_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = write("big", std::string(kLimit + 1, 's'));
  const std::string missing = (root_ / "missing").string();
  const std::string missingPipe = (root_ / "ops|pw\nOK").string();
  const struct {
    const char* name;
    std::string path;
    std::string error;
  } kCases[] = {
      {"one byte over the limit", big, "cannot read '" + big + "': larger than 100 bytes"},
      // procfs gives a size of 0 for a file that reads longer: the cap holds
      // on the bytes read.
      {"a file longer than its size says", "/proc/self/maps",
       "cannot read '/proc/self/maps': larger than 100 bytes"},
      {"a FIFO without a writer", fifo, "cannot read '" + fifo + "': a FIFO, not a regular file"},
      {"an endless device", "/dev/zero",
       "cannot read '/dev/zero': a character device, not a regular file"},
      {"a directory", root_.string(),
       "cannot read '" + root_.string() + "': a directory, not a regular file"},
      {"missing", missing, "cannot open '" + missing + "': No such file or directory"},
      // The path comes from a setting and goes into a report line.
      {"missing, named with '|' and a line feed", missingPipe,
       "cannot open '" + root_.string() + "/ops\\x7cpw\\x0aOK': No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto read = readGuardedFile(c.path, kLimit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
}  // namespace dutylamp
