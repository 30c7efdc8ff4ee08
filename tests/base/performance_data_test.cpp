// Performance data: the setting, the exact text for known numbers, and that
// every text it makes is read back by a parser of the Monitoring Plugins
// grammar with the labels, units and thresholds the schedulers expect.
#include "dutylamp/base/performance_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dutylamp {
namespace {

// One item as a scheduler reads it.
struct Item {
  std::string label, value, unit, warn, crit, min, max;
};

bool isNumber(std::string_view text) {
  // number = [ "-" ] 1*DIGIT [ "." 1*DIGIT ]
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "x" : text.substr(dot + 1);
  const auto digits = [](std::string_view part) {
    if (part.empty()) return false;
    for (const char c : part)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  return digits(whole) && (dot == std::string_view::npos || digits(fraction));
}

// range = [ "@" ] ( start ":" [ end ] | [ "~" ":" ] end ), start = number | "~", end = number
bool isRange(std::string_view text) {
  if (text.starts_with('@')) text.remove_prefix(1);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return isNumber(text);
  const std::string_view start = text.substr(0, colon);
  const std::string_view end = text.substr(colon + 1);
  return (start == "~" || isNumber(start)) && (end.empty() || isNumber(end));
}

// perfdata = item *( " " item )
// item     = label "=" value [ unit ] [ ";" [ warn ] [ ";" [ crit ] [ ";" [ min ] [ ";" [ max ] ] ]
// ] ] label    = 1*( any but "=", "'", " " ) | "'" 1*( any but "'" ) "'" unit     = "s" | "ms" |
// "us" | "%" | "B" | "KB" | "MB" | "TB" | "c" | "" std::nullopt, with the reason in `why`, for
// anything else.
std::optional<std::vector<Item>> parsePerformanceData(std::string_view text, std::string& why) {
  std::vector<Item> items;
  while (true) {
    const std::size_t space = text.find(' ');
    std::string_view rest = text.substr(0, space);
    Item item;
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      why = "no label before '=' in '" + std::string(rest) + "'";
      return std::nullopt;
    }
    item.label = std::string(rest.substr(0, equals));
    if (item.label.find('\'') != std::string::npos) {
      why = "a quote in the unquoted label " + item.label;
      return std::nullopt;
    }
    rest.remove_prefix(equals + 1);
    std::vector<std::string> fields;
    for (std::size_t semicolon; (semicolon = rest.find(';')) != std::string_view::npos;) {
      fields.emplace_back(rest.substr(0, semicolon));
      rest.remove_prefix(semicolon + 1);
    }
    fields.emplace_back(rest);
    if (fields.size() > 5) {
      why = "more than five fields in " + item.label;
      return std::nullopt;
    }
    fields.resize(5);
    std::string_view value = fields[0];
    std::size_t unitAt = value.size();
    while (unitAt > 0 && !std::isdigit(static_cast<unsigned char>(value[unitAt - 1]))) --unitAt;
    item.value = std::string(value.substr(0, unitAt));
    item.unit = std::string(value.substr(unitAt));
    static const std::vector<std::string> kUnits = {"",  "s",  "ms", "us", "%",
                                                    "B", "KB", "MB", "TB", "c"};
    if (!isNumber(item.value) ||
        std::find(kUnits.begin(), kUnits.end(), item.unit) == kUnits.end()) {
      why = "a bad value or unit in " + item.label + ": " + std::string(value);
      return std::nullopt;
    }
    item.warn = fields[1];
    item.crit = fields[2];
    item.min = fields[3];
    item.max = fields[4];
    if ((!item.warn.empty() && !isRange(item.warn)) ||
        (!item.crit.empty() && !isRange(item.crit)) || (!item.min.empty() && !isNumber(item.min)) ||
        (!item.max.empty() && !isNumber(item.max))) {
      why = "a bad threshold or limit in " + item.label;
      return std::nullopt;
    }
    items.push_back(std::move(item));
    if (space == std::string_view::npos) return items;
    text.remove_prefix(space + 1);
  }
}

TEST(PerformanceDataSetting, TakesOneOrZeroAndRefusesTheRestByName) {
  const struct {
    const char* value;  // nullptr: unset
    std::optional<bool> on;
  } kCases[] = {
      {nullptr, false}, {"", false}, {"0", false}, {"1", true},  {"2", {}},  {"01", {}},
      {" 1", {}},       {"1 ", {}},  {"yes", {}},  {"true", {}}, {"on", {}}, {"-1", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    Environment::Variables variables;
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

TEST(FormatPerformanceData, WritesEachLabelWithItsUnitAndThresholds) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  const struct {
    const char* name;
    PerformanceData data;
    const char* text;
  } kCases[] = {
      {"an empty roster",
       {0, 0, 0, milliseconds(7), 2},
       "entries=0;;;0 stale=0;;0;0 oldest=0;;~:1471 time=0.007s;;;0 size=2B;;;0"},
      {"stale entries",
       {6, 2, 4620, milliseconds(1234), 1520},
       "entries=6;;;0 stale=2;;0;0 oldest=4620;;~:1471 time=1.234s;;;0 size=1520B;;;0"},
      {"only future times",
       {2, 0, -525600, nanoseconds(999999), 300},
       "entries=2;;;0 stale=0;;0;0 oldest=-525600;;~:1471 time=0.000s;;;0 size=300B;;;0"},
      {"a long run, a clamped age",
       {1, 1, 153722867, milliseconds(3'600'050), 4'000'000'000},
       "entries=1;;;0 stale=1;;0;0 oldest=153722867;;~:1471 time=3600.050s;;;0 "
       "size=4000000000B;;;0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = formatPerformanceData(c.data, 1471);
    EXPECT_EQ(text, c.text);

    std::string why;
    const auto items = parsePerformanceData(text, why);
    ASSERT_TRUE(items) << why;
    ASSERT_EQ(items->size(), 5u);
    const struct {
      const char* label;
      std::string value;
      const char* unit;
      const char* crit;
    } kExpected[] = {
        {"entries", std::to_string(c.data.entries), "", ""},
        {"stale", std::to_string(c.data.stale), "", "0"},
        {"oldest", std::to_string(c.data.oldestMinutes), "", "~:1471"},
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
      EXPECT_EQ((*items)[i].min, i == 2 ? "" : "0") << "only oldest may go below 0";
    }
  }
}

TEST(FormatPerformanceData, TheGrammarParserRefusesWhatSchedulersWouldMisread) {
  for (const char* text : {"entries=", "=1", "entries=1 stale", "entries=1;;;0;0;0", "a'b=1",
                           "time=1.s", "size=1XB", "stale=1;;zero", "oldest=1;;1:2:3"}) {
    SCOPED_TRACE(text);
    std::string why;
    EXPECT_FALSE(parsePerformanceData(text, why));
  }
}

}  // namespace
}  // namespace dutylamp
