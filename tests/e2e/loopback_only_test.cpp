// Every process this binary starts stays on the machine: the confinement is
// set up before the first test, and checked here as the checks inherit it.
#include "support/loopback_only.hpp"

#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dutylamp::testing {
namespace {

// Set up before any test, while the process has a single thread.
class ConfineToLoopback : public ::testing::Environment {
 public:
  void SetUp() override {
    confineToLoopback();
    if (const auto& why = notConfinedToLoopback()) {
      std::fprintf(stderr,
                   "not confined to loopback (%s): the tests that resolve a name are skipped\n",
                   why->c_str());
    }
  }
};

// gtest owns the environment from here on.
[[maybe_unused]] ::testing::Environment* const kLoopbackOnly =
    ::testing::AddGlobalTestEnvironment(new ConfineToLoopback);

// The words of each line of the file at `path` whose first word is `key`
// (all of them when `key` is empty), `key` itself left out; '#' comments
// ignored.
std::vector<std::string> wordsOf(const char* path, const std::string& key) {
  std::vector<std::string> words;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream in(line.substr(0, line.find('#')));
    std::string first;
    if (!(in >> first)) continue;
    if (!key.empty() && first != key) continue;
    if (key.empty()) words.push_back(first);
    for (std::string word; in >> word;) words.push_back(word);
  }
  return words;
}

bool isLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

TEST(LoopbackOnly, ChecksSeeOnlyLoopbackAndALoopbackNameServer) {
  if (const auto& why = notConfinedToLoopback()) GTEST_SKIP() << "not confined: " << *why;
  std::vector<std::string> interfaces;
  if (struct if_nameindex* list = ::if_nameindex()) {
    for (const struct if_nameindex* i = list; i->if_index != 0; ++i)
      interfaces.push_back(i->if_name);
    ::if_freenameindex(list);
  }
  EXPECT_EQ(interfaces, std::vector<std::string>{"lo"});
  // Where a file is missing, the resolver's defaults stay on loopback too.
  for (const std::string& server : wordsOf("/etc/resolv.conf", "nameserver")) {
    EXPECT_TRUE(isLoopback(server)) << server;
  }
  for (const std::string& word : wordsOf("/etc/hosts", "")) EXPECT_TRUE(isLoopback(word)) << word;
  for (const std::string& source : wordsOf("/etc/nsswitch.conf", "hosts:")) {
    EXPECT_TRUE(source == "files" || source == "dns") << source;
  }
}

}  // namespace
}  // namespace dutylamp::testing
