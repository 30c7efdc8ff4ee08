// Performance data: the setting, the exact text for known numbers, and that
// every text it makes is read back by a parser of the Monitoring Plugins
// grammar with the labels, units and thresholds the schedulers expect.
#include "dutylamp/base/performance_data.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/performance_data_grammar.hpp"

namespace dutylamp {
namespace {

using testing::parsePerformanceData;

// Only the exact texts "0" and "1" are taken, and unset or empty means 0. Padded, signed, zero-led
// or word spellings all get one error that names the variable and its allowed values.
TEST(PerformanceDataSetting, TakesOneOrZeroAndRefusesTheRestByName) {
  const struct {
    const char* value;  // nullptr: unset
    // An empty optional marks a value that must be refused.
    std::optional<bool> on;
  } kCases[] = {
      {nullptr, false}, {"", false}, {"0", false}, {"1", true},  {"2", {}},  {"01", {}},
      {" 1", {}},       {"1 ", {}},  {"yes", {}},  {"true", {}}, {"on", {}}, {"-1", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    Environment::Variables variables;
    // The unset case leaves the name out of the map, unlike the empty string.
    if (c.value != nullptr) variables.emplace("DUTYLAMP_PERFDATA", c.value);
    const auto on = readPerformanceDataSetting(Environment(variables));
    if (c.on) {
      ASSERT_TRUE(on) << on.error();
      EXPECT_EQ(*on, *c.on);
    } else {
      ASSERT_FALSE(on);
      EXPECT_EQ(on.error(), "DUTYLAMP_PERFDATA must be 0 or 1 (unset or empty: 0)");
    }
  }
}

// The second argument, 1471, shows up only as the critical threshold of oldest.
TEST(FormatPerformanceData, WritesEachLabelWithItsUnitAndThresholds) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  const struct {
    const char* name;
    // Fields in order: entries, stale, oldestMinutes, run time, bodyBytes. For example, {6, 2,
    // 4620, 1234 ms, 1520} gives entries=6, stale=2, oldest=4620, time=1.234s and size=1520B.
    PerformanceData data;
    const char* text;
  } kCases[] = {
      {"an empty roster",
       {0, 0, 0, milliseconds(7), 2},
       "entries=0;;;0 stale=0;;0;0 oldest=0;;1471 time=0.007s;;;0 size=2B;;;0"},
      {"stale entries",
       {6, 2, 4620, milliseconds(1234), 1520},
       "entries=6;;;0 stale=2;;0;0 oldest=4620;;1471 time=1.234s;;;0 size=1520B;;;0"},
      {"only future times",
       {2, 0, -525600, nanoseconds(999999), 300},
       "entries=2;;;0 stale=0;;0;0 oldest=-525600;;1471 time=0.000s;;;0 size=300B;;;0"},
      {"a long run, a clamped age",
       {1, 1, 153722867, milliseconds(3'600'050), 4'000'000'000},
       "entries=1;;;0 stale=1;;0;0 oldest=153722867;;1471 time=3600.050s;;;0 "
       "size=4000000000B;;;0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // 999999 ns shows as 0.000s, not 0.001s, so the time is cut to milliseconds rather than
    // rounded.
    const std::string text = formatPerformanceData(c.data, 1471);
    EXPECT_EQ(text, c.text);

    std::string why;
    // Each exact text must also pass an independent grammar parser, which puts its reason for a
    // refusal into `why`.
    const auto items = parsePerformanceData(text, why);
    ASSERT_TRUE(items) << why;
    ASSERT_EQ(items->size(), 5u);
    // time's expected value is copied from the parsed item, because its digits were already
    // checked against the exact text.
    const struct {
      const char* label;
      std::string value;
      const char* unit;
      const char* crit;
    } kExpected[] = {
        {"entries", std::to_string(c.data.entries), "", ""},
        {"stale", std::to_string(c.data.stale), "", "0"},
        // A plain number, which every scheduler and writer keeps as it is.
        {"oldest", std::to_string(c.data.oldestMinutes), "", "1471"},
        {"time", (*items)[3].value, "s", ""},
        {"size", std::to_string(c.data.bodyBytes), "B", ""},
    };
    for (std::size_t i = 0; i < items->size(); ++i) {
      SCOPED_TRACE(kExpected[i].label);
      EXPECT_EQ((*items)[i].label, kExpected[i].label);
      EXPECT_EQ((*items)[i].value, kExpected[i].value);
      EXPECT_EQ((*items)[i].unit, kExpected[i].unit);
      EXPECT_EQ((*items)[i].warn, "");
      EXPECT_EQ((*items)[i].crit, kExpected[i].crit);
      // Index 2 is oldest, which has no minimum so that future times like -525600 stay valid.
      EXPECT_EQ((*items)[i].min, i == 2 ? "" : "0") << "only oldest may go below 0";
    }
  }
}

TEST(FormatPerformanceData, TheGrammarParserRefusesWhatSchedulersWouldMisread) {
  // Each text breaks the grammar one way: no value, no label, no '=', too many fields, a quote in
  // the label, a bare decimal point, an unknown unit, or a malformed threshold.
  for (const char* text : {"entries=", "=1", "entries=1 stale", "entries=1;;;0;0;0", "a'b=1",
                           "time=1.s", "size=1XB", "stale=1;;zero", "oldest=1;;1:2:3"}) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_FALSE(parsePerformanceData(text, why));
  }
}

}  // namespace
}  // namespace dutylamp
