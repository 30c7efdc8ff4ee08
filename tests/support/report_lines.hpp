// The report lines a scheduler reads, spelt out once for every suite that
// runs the check: a change to one shows in every test that expects it.
#pragma once

#include <string>

namespace dutylamp::testing {

inline constexpr char kOkLine[] =
    "All the admins has updated the xmpp link within last 30 minutes\n";

// The line for a final response other than 200 from `endpoint`, `status`
// being its status line after the version ("404 Not Found"). The misspelt
// tag is the one schedulers and their filters know.
inline std::string unableToFetchLine(const std::string& endpoint, const std::string& status) {
  return "UNKNWON: dutylamp is unable to fetch json from '" + endpoint + "': " + status + "\n";
}

}  // namespace dutylamp::testing
