// The verdict map: exact-text keys, later values replacing, first-insertion
// order kept through the index's regrowth.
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
  for (int i = 0; i < 20000; ++i) emails.push_back("admin" + std::to_string(i) + "@example.org");
  StaleMinutes stale;
  for (std::size_t i = 0; i < emails.size(); ++i) stale.set(emails[i], 1472);
  for (std::size_t i = 0; i < emails.size(); i += 3) {
    stale.set(emails[i], static_cast<std::int64_t>(i));
  }
  const Entries entries = entriesOf(stale);
  ASSERT_EQ(entries.size(), emails.size());
  for (std::size_t i = 0; i < emails.size(); ++i) {
    ASSERT_EQ(entries[i].first, emails[i]);
    ASSERT_EQ(entries[i].second, i % 3 == 0 ? static_cast<std::int64_t>(i) : 1472) << i;
  }
}

// The verdict gives its index back for the report; a map set again after
// that must still know every address it holds, large or small.
TEST(StaleMinutes, KnowsEveryAddressAgainAfterReleasingItsIndex) {
  for (const std::size_t count : {3U, 40'000U}) {
    SCOPED_TRACE(count);
    const auto email = [](std::size_t i) { return "admin" + std::to_string(i) + "@example.org"; };
    StaleMinutes stale;
    for (std::size_t i = 0; i < count; ++i) stale.set(email(i), 1472);
    stale.releaseIndex();
    stale.releaseIndex();
    for (std::size_t i = 0; i < count; i += 2) stale.set(email(i), static_cast<std::int64_t>(i));
    stale.set("new@example.org", 9);
    const Entries entries = entriesOf(stale);
    ASSERT_EQ(entries.size(), count + 1);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(entries[i].first, email(i));
      ASSERT_EQ(entries[i].second, i % 2 == 0 ? static_cast<std::int64_t>(i) : 1472) << i;
    }
    EXPECT_EQ(entries.back(), (StaleMinutes::Entry{"new@example.org", 9}));
  }
}

}  // namespace
}  // namespace dutylamp
