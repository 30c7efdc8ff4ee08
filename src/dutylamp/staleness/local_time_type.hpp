// What a zone says about one stretch of time: the offset and the
// abbreviation local clocks show. Whether the stretch is daylight saving
// time is left out: nothing the check decides depends on it.
#pragma once

#include <cstdint>
#include <string>

namespace dutylamp {

struct LocalTimeType {
  std::int32_t utcOffset = 0;  // seconds east of UTC
  std::string abbreviation;    // such as "CEST"; a zone file's text, never empty there
};

}  // namespace dutylamp
