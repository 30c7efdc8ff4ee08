// Settling the host zone over a temporary zoneinfo tree, with the real file
// reader, so the order of the sources and the silent UTC fallback are seen
// as a host would see them.
#include "dutylamp/local_zone.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tzif_builder.hpp"

namespace dutylamp {
namespace {

namespace fs = std::filesystem;

// A fixed zone whose abbreviation names the file it came from.
std::string zoneNamed(const std::string& abbreviation) {
  // A version-2 TZif with a single non-DST type at UTC+1 whose abbreviation is the given name.
  // Reading that abbreviation back shows which file was settled on.
  return fixture::TzifBuilder('2')
      .type(3600, false, abbreviation)
      .footer(abbreviation + "-1")
      .build();
}

class LocalZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable.
    std::string pattern = (fs::temp_directory_path() / "dutylamp-zone-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* dir : {"a", "b", "c"}) fs::create_directory(root_ / dir);
    // The three directories are searched in this order, so a name present in both a and b is taken
    // from a unless that file is rejected.
    directories_ = {(root_ / "a").string() + "/", (root_ / "b").string() + "/",
                    (root_ / "c").string() + "/"};
    write("localtime", zoneNamed("LOC"));
    write("a/Alpha", zoneNamed("AAA"));
    // a/UTC holds a zone called XXX, so the result UTC for TZ=UTC shows that no file was read.
    write("a/UTC", zoneNamed("XXX"));
    write("b/Beta", zoneNamed("BBB"));
    // Each name below is spoiled in an earlier directory and well-formed in a later one: Bad is
    // malformed in a, Pipe is a FIFO in a, and Folder is a directory in a.
    write("a/Bad", "TZif2 but nothing more");
    write("b/Bad", zoneNamed("BBB"));
    write("a/:Colon", zoneNamed("COL"));
    // Opening a FIFO for reading blocks until a writer appears, so a reader that did not skip it
    // would hang the test.
    ASSERT_EQ(::mkfifo((root_ / "a/Pipe").c_str(), 0600), 0);
    write("c/Pipe", zoneNamed("PIP"));
    fs::create_directory(root_ / "a/Folder");
    write("b/Folder", zoneNamed("DIR"));
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& relative, const std::string& bytes) {
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }

  [[nodiscard]] std::string settle(std::optional<std::string> tz,
                                   const std::string& localtime = "localtime") const {
    // readZoneFile is the real reader, so every source is read from the temporary tree on disk.
    const Zone zone = settleLocalZone(tz, (root_ / localtime).string(), directories_, readZoneFile);
    // A fixed zone has one type, so the type at time 0 names the file; the fallback reports UTC.
    return zone.localTypeAt(0).abbreviation;
  }

  fs::path root_;
  std::array<std::string, 3> directories_;
};

TEST_F(LocalZoneTest, SettlesFromTzAndTheZoneFiles) {
  const struct {
    const char* name;
    std::optional<std::string> tz;
    const char* abbreviation;
  } kCases[] = {
      {"unset: the localtime file", std::nullopt, "LOC"},
      {"empty: UTC", "", "UTC"},
      {"UTC: no file read", "UTC", "UTC"},
      {"a name in the first directory", "Alpha", "AAA"},
      {"a name in a later directory", "Beta", "BBB"},
      {"a missing name: UTC", "Missing", "UTC"},
      {"a malformed first file: the next well-formed one", "Bad", "BBB"},
      {"a FIFO is skipped, not waited on", "Pipe", "PIP"},
      {"a directory is skipped", "Folder", "DIR"},
      {"a colon is part of the name", ":Colon", "COL"},
      {"a colon before a name that exists without it: UTC", ":Alpha", "UTC"},
      {"a leading slash just joins", "/Alpha", "AAA"},
      {"'..' leaves the directory", "../b/Beta", "BBB"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settle(c.tz), c.abbreviation);
  }
}

// Each hostile file in a must be rejected. With no b/Hostile the result is UTC, and once a
// well-formed b/Hostile exists it is chosen.
TEST_F(LocalZoneTest, HostileFilesFallBackToTheNextDirectoryThenUtc) {
  const std::string good = zoneNamed("HOS");
  std::string gigabytes = good;
  // Setting the transition-time count in header 0 to the largest 32-bit value makes the header
  // claim far more data than the file holds.
  fixture::TzifBuilder::patchCount(gigabytes, 0, fixture::TzifBuilder::kTime, 0xffffffff);
  fixture::TzifBuilder manyTypes('2');
  // 257 types is one more than the 256 the case name gives as the limit.
  for (int i = 0; i < 257; ++i) manyTypes.type(7200 + i, true, "CEST");
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"more than 256 types", manyTypes.footer("CEST-2").build()},
      {"truncated in the header", good.substr(0, 30)},
      {"truncated before the footer's end", good.substr(0, good.size() - 1)},
      {"counts claiming gigabytes", gigabytes},
      {"unterminated abbreviation",
       fixture::TzifBuilder('2').rawType(3600, false, 0).chars("CET").footer("CET-1").build()},
      {"malformed footer", fixture::TzifBuilder('2').type(7200, true, "CEST").footer("CEST").build()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    write("a/Hostile", c.bytes);
    // The previous case wrote b/Hostile, so removing it here keeps the first check of each case
    // free of a fallback file.
    fs::remove(root_ / "b/Hostile");
    EXPECT_EQ(settle("Hostile"), "UTC");
    write("b/Hostile", good);
    EXPECT_EQ(settle("Hostile"), "HOS");
  }
}

// The absolute path is appended to each directory, so it names no file even though it points at
// Beta's file.
TEST_F(LocalZoneTest, AbsolutePathIsJoinedUnderTheDirectories) {
  // Read as written this file would be Beta; under the directories the
  // joined path names nothing, so the host is UTC.
  EXPECT_EQ(settle((root_ / "b/Beta").string()), "UTC");
}

TEST_F(LocalZoneTest, MissingOrMalformedLocaltimeGivesUtc) {
  // A missing localtime file and a malformed one both settle on UTC without an error.
  EXPECT_EQ(settle(std::nullopt, "nowhere"), "UTC");
  EXPECT_EQ(settle(std::nullopt, "a/Bad"), "UTC");
}

}  // namespace
}  // namespace dutylamp
