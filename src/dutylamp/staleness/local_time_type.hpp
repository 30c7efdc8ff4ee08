// What a zone says about one stretch of time: the offset, whether it is
// daylight saving time, and the abbreviation local clocks show.
#pragma once

#include <cstdint>
#include <string>

namespace dutylamp {

struct LocalTimeType {
  std::int32_t utcOffset = 0;  // seconds east of UTC
  bool isDst = false;
  std::string abbreviation;  // such as "CEST"; a zone file's text, never empty there
};

}  // namespace dutylamp
