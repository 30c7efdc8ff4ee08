// The on-call roster as the contact directory service sends it: a JSON
// array of entry objects, decoded into OncallAdmins records. Decoding
// judges no timestamp (that is the staleness rule's), and only getLists,
// the stage's entry, prints a failure and ends the run.
#pragma once

#include <optional>
#include <string_view>

#include "dutylamp/base/result.hpp"
#include "dutylamp/roster/json_reader.hpp"
#include "dutylamp/roster/oncall.hpp"

namespace dutylamp {

// A decoded roster. Its records view into the response body, which must
// outlive it, and into texts of its own. It moves but never copies.
struct Roster {
  Oncall admins;
};

// Decodes a whole response body. Returns the roster; std::nullopt when the
// document is the literal null (valid JSON, but no roster); or an error
// describing the first syntax error anywhere in the body, else the first
// value of the wrong kind in document order (naming the record, counted
// from 1, and the field's key), else running out of memory. Keys match a
// field exactly or with letter case folded; unknown members are skipped; a
// repeated key keeps its last value and null leaves a field as it was.
// Keeps views into `body`.
[[nodiscard]] Result<std::optional<Roster>> decodeRoster(std::string_view body);

// The ways of reading a body that decodeRoster can take; all give the same
// result, which tests and fuzz targets hold them to. decodeRoster(body)
// takes the defaults, the fastest.
struct RosterReading {
  JsonScan scan = JsonScan::kBest;
  bool wholeRecords = true;  // false: every record token by token
};
[[nodiscard]] Result<std::optional<Roster>> decodeRoster(std::string_view body,
                                                         RosterReading reading);

// The decoding stage: the roster, or an UNKNOWN line and exit status 3 for
// any error and for a null document. Keeps views into `body`.
[[nodiscard]] Roster getLists(std::string_view body);

}  // namespace dutylamp
