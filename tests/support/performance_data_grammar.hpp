// A reader of performance data as schedulers read it, the Monitoring
// Plugins grammar, so that tests check the format itself and not merely
// the text one run happens to print.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dutylamp::testing {

// One item as a scheduler reads it.
struct PerformanceDataItem {
  std::string label, value, unit, warn, crit, min, max;
};

inline bool isPerformanceNumber(std::string_view text) {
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
inline bool isPerformanceRange(std::string_view text) {
  if (text.starts_with('@')) text.remove_prefix(1);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return isPerformanceNumber(text);
  const std::string_view start = text.substr(0, colon);
  const std::string_view end = text.substr(colon + 1);
  return (start == "~" || isPerformanceNumber(start)) && (end.empty() || isPerformanceNumber(end));
}

// perfdata = item *( " " item )
// item     = label "=" value [ unit ]
//            [ ";" [ warn ] [ ";" [ crit ] [ ";" [ min ] [ ";" [ max ] ] ] ] ]
// label    = 1*( any but "=", "'", " " ) | "'" 1*( any but "'" ) "'"
// unit     = "s" | "ms" | "us" | "%" | "B" | "KB" | "MB" | "TB" | "c" | ""
// std::nullopt, with the reason in `why`, for anything else.
inline std::optional<std::vector<PerformanceDataItem>> parsePerformanceData(std::string_view text,
                                                                            std::string& why) {
  std::vector<PerformanceDataItem> items;
  while (true) {
    const std::size_t space = text.find(' ');
    std::string_view rest = text.substr(0, space);
    PerformanceDataItem item;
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
    if (!isPerformanceNumber(item.value) ||
        std::find(kUnits.begin(), kUnits.end(), item.unit) == kUnits.end()) {
      why = "a bad value or unit in " + item.label + ": " + std::string(value);
      return std::nullopt;
    }
    item.warn = fields[1];
    item.crit = fields[2];
    item.min = fields[3];
    item.max = fields[4];
    if ((!item.warn.empty() && !isPerformanceRange(item.warn)) ||
        (!item.crit.empty() && !isPerformanceRange(item.crit)) ||
        (!item.min.empty() && !isPerformanceNumber(item.min)) ||
        (!item.max.empty() && !isPerformanceNumber(item.max))) {
      why = "a bad threshold or limit in " + item.label;
      return std::nullopt;
    }
    items.push_back(std::move(item));
    if (space == std::string_view::npos) return items;
    text.remove_prefix(space + 1);
  }
}

}  // namespace dutylamp::testing
