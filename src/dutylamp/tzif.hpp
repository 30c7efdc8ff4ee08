// The reader for compiled zone files (the TZif format of the zoneinfo
// directories and /etc/localtime), working on bytes so tests never need
// the machine's files.
#pragma once

#include <string_view>

#include "dutylamp/result.hpp"
#include "dutylamp/zone.hpp"

namespace dutylamp {

// Reads a zone file of version 1, 2, 3 or 4 (4 only changes leap-second
// rules, which are skipped). From version 2 on the 64-bit data block and
// the footer rule string are used. Leap-second records are checked for size
// and ignored: the host clock counts no leap seconds.
//
// Refuses, with an error naming the first fault: a wrong magic or version;
// counts that the bytes do not hold (checked before any allocation, so a
// hostile file cannot force a large one); indicator counts other than 0 or
// the type count; no types, or more than 256 (a transition names its type
// in one byte); no abbreviation bytes; transition times not strictly
// ascending; a type index or abbreviation index out of range; an
// abbreviation not terminated inside its table; a missing or unreadable
// footer; bytes left after the end.
[[nodiscard]] Result<Zone> parseTzif(std::string_view bytes);

}  // namespace dutylamp
