// The on-call roster as the contact directory service sends it: a JSON
// array of entry objects, decoded into OncallAdmins records. Decoding
// judges no timestamp (that is the staleness rule's), and only getLists,
// the stage's entry, prints a failure and ends the run.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dutylamp/base/huge_pages.hpp"
#include "dutylamp/base/result.hpp"

namespace dutylamp {

// One roster entry. The texts are UTF-8 views: into the response body where
// the document's bytes are the decoded text already, otherwise into the
// owning Roster's decodedTexts. Absent members stay empty and false.
struct OncallAdmins {
  std::string_view Email;
  std::string_view End_time;
  std::string_view Start_time;
  std::string_view Jabber;
  std::string_view Last_active;
  bool Oncall_active = false;
};

// The roster, in document order. Its block comes from whole huge pages once
// it reaches a quarter of a megabyte (see huge_pages.hpp).
using Oncall = std::vector<OncallAdmins, HugePageAllocator<OncallAdmins>>;

// A decoded roster together with the texts that escapes or UTF-8 repair
// changed, which the records point into. The response body must outlive it.
// It moves but never copies: a copy's records would still view the
// original's decodedTexts.
struct Roster {
  Roster() = default;
  Roster(Roster&&) = default;
  Roster& operator=(Roster&&) = default;
  Roster(const Roster&) = delete;
  Roster& operator=(const Roster&) = delete;
  ~Roster() = default;

  Oncall admins;
  std::deque<std::string> decodedTexts;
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

// The decoding stage: the roster, or an UNKNOWN line and exit status 3 for
// any error and for a null document. Keeps views into `body`.
[[nodiscard]] Roster getLists(std::string_view body);

}  // namespace dutylamp
