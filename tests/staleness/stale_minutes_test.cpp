// The verdict map: exact-text keys, later values replacing, first-insertion
// order kept through the map's regrowth.
#include "dutylamp/staleness/stale_minutes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dutylamp {
namespace {

using Entries = std::vector<StaleMinutes::Entry>;

Entries entriesOf(const StaleMinutes& stale) { return Entries(stale.begin(), stale.end()); }

TEST(StaleMinutes, KeepsFirstInsertionOrderAndTakesLaterValues) {
  StaleMinutes stale;
  EXPECT_TRUE(stale.empty());
  const std::string withNul("a\0b", 3);
  stale.set("b@example.org", 1500);
  stale.set("", 1600);
  stale.set("a@example.org", 1700);
  stale.set(withNul, 1800);
  stale.set("b@example.org", 2000);
  stale.set("B@example.org", 2100);  // exact text: another address
  stale.set("a", 1900);              // a prefix of the NUL key, not equal to it
  std::string gone = "gone@example.org";
  stale.set(gone, 2200);
  gone.assign(gone.size(), 'X');  // the map holds its own copy
  EXPECT_FALSE(stale.empty());
  EXPECT_EQ(entriesOf(stale), (Entries{{"b@example.org", 2000},
                                       {"", 1600},
                                       {"a@example.org", 1700},
                                       {withNul, 1800},
                                       {"B@example.org", 2100},
                                       {"a", 1900},
                                       {"gone@example.org", 2200}}));
}

TEST(StaleMinutes, LargeRosterKeepsOrderAndValuesAcrossRegrowth) {
  std::vector<std::string> emails;
  // Short addresses that a string holds in itself, and long ones on the heap.
  for (int i = 0; i < 20000; ++i) {
    emails.push_back((i % 2 == 0 ? "a" : "admin-with-a-long-name-") + std::to_string(i) + "@x.org");
  }
  StaleMinutes stale;
  for (std::size_t i = 0; i < emails.size(); ++i) stale.set(emails[i], 1472);
  for (std::size_t i = 0; i < emails.size(); i += 3) {
    stale.set(emails[i], static_cast<std::int64_t>(i));
  }
  const Entries entries = entriesOf(stale);
  ASSERT_EQ(entries.size(), emails.size());
  EXPECT_EQ(stale.size(), emails.size());
  for (std::size_t i = 0; i < emails.size(); ++i) {
    ASSERT_EQ(entries[i].first, emails[i]);
    ASSERT_EQ(entries[i].second, i % 3 == 0 ? static_cast<std::int64_t>(i) : 1472) << i;
  }
}

}  // namespace
}  // namespace dutylamp
