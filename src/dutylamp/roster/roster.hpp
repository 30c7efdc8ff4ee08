// The on-call roster as the contact directory service sends it: a JSON
// array of entry objects, read piece by piece as the body arrives into
// OncallAdmins records. Decoding judges no timestamp (that is the staleness
// rule's), and only getLists, the stage's entry, prints a failure and ends
// the run.
#pragma once

#include <memory>
#include <string_view>

#include "dutylamp/base/result.hpp"
#include "dutylamp/roster/oncall.hpp"

namespace dutylamp {

// Reads a roster document in pieces cut anywhere, handing out each entry
// as soon as its closing brace (or its null) has been read, and validating
// the whole body as it goes:
//   document = 'null' / '[' *( object / 'null' ) ']'
// A member whose key is a field's JSON key, or equals it with letter case
// folded (the long s standing for s), fills that field; a repeated key
// keeps its last value, null leaves a field as it was, and any other member
// is skipped whatever its value. Between pieces it keeps only the reader's
// state and the part of the one entry not yet complete.
class RosterReader {
 public:
  RosterReader();
  RosterReader(const RosterReader&) = delete;
  RosterReader& operator=(const RosterReader&) = delete;
  ~RosterReader();

  // Reads the next piece of the body into `records`, which it clears
  // first: the entries completed in the piece, in document order. They
  // stay valid while `records` is not cleared and, where they view the
  // piece, while it lives; an entry begun in an earlier piece keeps its
  // texts in `records`. So one batch may still be in use while the next
  // piece is read into another. Once the outcome is settled (a syntax
  // error, a value of the wrong kind, no memory left) the rest is still
  // checked but yields no entries. Never throws.
  void read(std::string_view piece, Oncall& records) noexcept;

  // The body has ended. Fails, first come first: when memory ran out
  // (which stops the reading); with the first syntax error anywhere in the
  // body, an unexpected end included; with the first value of the wrong
  // kind in document order, naming the record (counted from 1) and the
  // field's key; for a document that is the literal null, valid JSON but no
  // roster. Records handed out before such a failure are no roster.
  [[nodiscard]] Result<void> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The decoding stage, once the body has ended: returns when `roster` read
// a roster, else writes "UNKNOWN: " + the reason finish gives and ends the
// process with status 3.
void getLists(RosterReader& roster);

}  // namespace dutylamp
