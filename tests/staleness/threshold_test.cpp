// DUTYLAMP_STALE_AFTER_MINUTES: the forms taken as whole minutes, and every
// other one refused with the line the operator reads.
#include "dutylamp/staleness/threshold.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dutylamp {
namespace {

// Each case gets its own Environment and one read, so no case sees another's variable. A case with
// minutes must yield exactly that value, and every other case must yield the same refusal line,
// whatever its fault.
TEST(StaleAfterSetting, TakesWholeMinutesInRangeAndRefusesTheRest) {
  // The refusal line states the default, 1471, which the unset and empty cases expect as their
  // value.
  const std::string kRefused =
      "DUTYLAMP_STALE_AFTER_MINUTES must be a whole number of minutes from 1 to 10000000 (unset or "
      "empty: 1471)";
  const struct {
    const char* name;
    std::optional<std::string> value;     // unset when empty
    std::optional<std::int64_t> minutes;  // refused when empty
  } kCases[] = {
      {"unset", std::nullopt, 1471},
      {"empty", "", 1471},
      {"one", "1", 1},
      {"an hour", "60", 60},
      {"leading zeros", "0060", 60},
      {"the most", "10000000", 10'000'000},
      {"zero", "0", std::nullopt},
      {"zeros", "000", std::nullopt},
      {"one past the most", "10000001", std::nullopt},
      {"digits beyond any range", "99999999999999999999999", std::nullopt},
      {"a minus sign", "-5", std::nullopt},
      {"a plus sign", "+60", std::nullopt},
      {"a leading space", " 60", std::nullopt},
      {"a trailing space", "60 ", std::nullopt},
      {"a tab", "60\t", std::nullopt},
      {"a fraction", "60.5", std::nullopt},
      {"a decimal comma", "60,5", std::nullopt},
      {"an exponent", "6e1", std::nullopt},
      {"a unit", "60m", std::nullopt},
      {"hexadecimal", "0x3c", std::nullopt},
      {"a word", "hour", std::nullopt},
      {"fullwidth digits", "\xef\xbc\x96\xef\xbc\x90", std::nullopt},
      {"Arabic-Indic digits", "\xd9\xa6\xd9\xa0", std::nullopt},
      {"a NUL after the digits", std::string("60\0", 3), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Environment::Variables variables;
    // Leaving the variable out, rather than setting it to "", is what keeps the unset case apart
    // from the empty one.
    if (c.value) variables.emplace("DUTYLAMP_STALE_AFTER_MINUTES", *c.value);
    const Result<std::int64_t> read = readStaleAfterSetting(Environment(variables));
    if (c.minutes) {
      // On failure this prints the error the read gave, and ASSERT ends the test before the
      // missing value is read.
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, *c.minutes);
    } else {
      // On failure this prints the minutes that were wrongly accepted, and the test stops before
      // the error is compared.
      ASSERT_FALSE(read.has_value()) << *read;
      EXPECT_EQ(read.error(), kRefused);
    }
  }
}

}  // namespace
}  // namespace dutylamp
