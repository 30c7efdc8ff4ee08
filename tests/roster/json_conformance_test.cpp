// The JSON reader against the shared JSON parsing conformance cases: every
// y_ file must pass, every n_ file must fail, and the i_ files, which the
// standard leaves open, go as this reader decides them; and each one reads
// the same whole, byte by byte and in random cuts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "dutylamp/roster/json_reader.hpp"
#include "support/pieces.hpp"

namespace dutylamp {
namespace {

namespace fs = std::filesystem;
using testing::Cut;

// The i_ files this reader rejects: they are UTF-16 (a NUL or 0xFF byte
// outside a string) or start with a byte order mark. Every other i_ file,
// huge numbers and broken UTF-8 or surrogates inside strings, passes.
const std::set<std::string> kRejectedOpenCases = {
    "i_string_UTF-16LE_with_BOM.json",
    "i_string_utf16BE_no_BOM.json",
    "i_string_utf16LE_no_BOM.json",
    "i_structure_UTF-8_BOM_empty_object.json",
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads every value and every string, so that decoding is exercised too,
// and writes down what it heard.
struct Transcript {
  std::string log;
  JsonRead onValue(JsonValue kind) {
    log.push_back(static_cast<char>('0' + static_cast<int>(kind)));
    return JsonRead::kRead;
  }
  void onKey(std::string_view key, bool) { log.append("k").append(key); }
  void onString(std::string_view text, bool) { log.append("s").append(text); }
  void onEnd() { log.push_back('e'); }
};

// The transcript of `json` read in `cut`, ending in "ok" or the error.
std::string readingOf(std::string_view json, Cut cut, std::uint32_t seed) {
  Transcript transcript;
  JsonReader<Transcript> reader(transcript);
  testing::feedPieces(json, cut, seed, [&](std::string_view piece) { reader.read(piece); });
  reader.finish();
  return transcript.log + (reader.failed() ? "|error: " + reader.error() : "|ok");
}

TEST(JsonConformance, MatchesEveryVerdictWhateverTheCuts) {
  const fs::path folder = DUTYLAMP_TESTDATA "/JSONTestSuite/test_parsing";
  // The cases live outside the repository: a clone without them skips, but
  // CI, which always has them, must not pass on no case at all.
  if (!fs::is_directory(folder)) {
    const std::string missing = "no JSON conformance cases: the folder " + folder.string() +
                                " is missing (configure with -DDUTYLAMP_SHARED_TESTDATA=FOLDER)";
    if (std::getenv("CI") != nullptr) FAIL() << missing << ", and CI is set";
    GTEST_SKIP() << missing;
  }

  std::set<std::string> rejectedOpenSeen;
  std::size_t compared = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(name);
    bool accept = false;
    if (name.starts_with("y_")) {
      accept = true;
    } else if (name.starts_with("n_")) {
      accept = false;
    } else if (name.starts_with("i_")) {
      accept = !kRejectedOpenCases.contains(name);
      if (!accept) rejectedOpenSeen.insert(name);
    } else {
      ADD_FAILURE() << "a case without a verdict";
      continue;
    }
    const std::string json = readFile(entry.path());
    const std::string whole = readingOf(json, Cut::kWhole, 0);
    EXPECT_EQ(whole.ends_with("|ok"), accept) << whole;
    EXPECT_EQ(readingOf(json, Cut::kByteByByte, 0), whole);
    EXPECT_EQ(readingOf(json, Cut::kRandom, static_cast<std::uint32_t>(compared)), whole);
    ++compared;
  }
  EXPECT_GT(compared, 0U);
  EXPECT_EQ(rejectedOpenSeen, kRejectedOpenCases) << "a rejected i_ case is missing";
}

}  // namespace
}  // namespace dutylamp
