// The on-call roster as the contact directory service sends it: a JSON
// array of entry objects, read piece by piece as the body arrives, each
// entry handed on as soon as it is complete. Decoding judges no timestamp
// (that is the staleness rule's), and only getLists, the stage's entry,
// prints a failure and ends the run.
#pragma once

#include <memory>
#include <string_view>

#include "dutylamp/base/result.hpp"
#include "dutylamp/roster/oncall.hpp"

namespace dutylamp {

// The roster, read as its document arrives in pieces cut anywhere, the
// whole body validated as it goes:
//   document = 'null' / '[' *( object / 'null' ) ']'
// A member whose key is a field's JSON key, or equals it with letter case
// folded (the long s standing for s), is that field's, the first of the
// fields' order winning; a repeated key keeps its last value, null leaves
// a field as it was, and any other member is skipped whatever its value.
// Of the fields only "email" and "last_active" are decoded; "end_time",
// "start_time", "jabber" and "oncall_active" are checked for their kind
// and syntax and never held, however long; of a member key no more is
// held than could still fill a field. Between pieces it keeps the reader's
// state and, of the one entry not yet complete, the two texts.
class Oncall {
 public:
  Oncall();
  Oncall(const Oncall&) = delete;
  Oncall& operator=(const Oncall&) = delete;
  ~Oncall();

  // Reads the next piece of the body, handing each entry it completes to
  // `admins`, in document order, as soon as its closing brace (or its
  // null) is read; a null entry comes with empty texts. Once the outcome
  // is settled (a syntax error, a value of the wrong kind, a null
  // document) the rest is still checked but hands out no entries. Throws
  // what `admins` throws, and std::bad_alloc; the roster is of no use
  // after that.
  void read(std::string_view piece, OncallAdminsSink& admins);

  // The body has ended. Fails, first come first: with the first syntax
  // error anywhere in the body, an unexpected end included; with the first
  // value of the wrong kind in document order, naming the record (counted
  // from 1) and the field's key; for a document that is the literal null,
  // valid JSON but no roster. Entries handed out before such a failure are
  // no roster.
  [[nodiscard]] Result<void> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The decoding stage, once the body has ended: returns when `roster` read
// a roster, else writes "UNKNOWN: " + the reason finish gives and ends the
// process with status 3.
void getLists(Oncall& roster);

}  // namespace dutylamp
