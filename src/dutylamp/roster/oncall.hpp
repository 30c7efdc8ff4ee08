// The roster's entries as the roster hands them out: OncallAdmins, the two
// texts of an entry that the check reads, and OncallAdminsSink, where each
// entry goes as soon as it is complete. No entry is held once handed on.
#pragma once

#include <string_view>

namespace dutylamp {

// One roster entry as the check reads it: UTF-8 text, empty when the
// member is absent or null. The entry's other members are checked for
// their kind, never held.
struct OncallAdmins {
  std::string_view Email;
  std::string_view Last_active;
};

// Where the roster's entries go, one by one, in document order.
class OncallAdminsSink {
 public:
  virtual ~OncallAdminsSink() = default;

  // Takes the next entry, whose texts are valid only during the call. May
  // throw (std::bad_alloc); the roster lets it through.
  virtual void take(const OncallAdmins& admin) = 0;
};

}  // namespace dutylamp
