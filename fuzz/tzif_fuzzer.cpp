// The zone file reader on any bytes, then every use the check makes of a
// zone: resolving CEST at readings across the years a timestamp can name.
// Beyond not crashing: an accepted zone has types, and the offset found
// for CEST is the one the rule names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dutylamp/staleness/staleness.hpp"
#include "dutylamp/staleness/tzif.hpp"
#include "fuzz_support.hpp"

namespace dutylamp::fuzz {
namespace {

void checkZone(std::string_view bytes) {
  const Result<Zone> zone = parseTzif(bytes);
  // A refusal is never shown (the host zone falls back silently), so its
  // wording is free to quote the file's bytes as they are.
  if (!zone) return;
  require(!zone->types().empty(), "an accepted zone has local time types");

  // The rule as stated, without the resolver's shortcut (offsets taken
  // once): the first CEST type whose reading lands in a stretch named CEST
  // gives the offset in effect there, else the first CEST type's own, else 0.
  const CestResolver cest(*zone);
  std::vector<std::int32_t> cestOffsets;
  for (const LocalTimeType& type : zone->types()) {
    if (type.abbreviation == "CEST") cestOffsets.push_back(type.utcOffset);
  }
  const auto expectedOffset = [&](std::int64_t local) {
    for (const std::int32_t offset : cestOffsets) {
      const LocalTimeType& inEffect = zone->localTypeAt(local - offset);
      if (inEffect.abbreviation == "CEST") return inEffect.utcOffset;
    }
    return cestOffsets.empty() ? 0 : cestOffsets.front();
  };
  // Local readings from the first to the last second a timestamp can
  // write, and around each time the file's bytes name: a big-endian number
  // at every offset, 64 bits wide from version 2 on and 32 in version 1, so
  // the zone's transitions are among them wherever the layout puts them.
  constexpr std::int64_t kFirst = -62167219200;  // 0000-01-01 00:00:00
  constexpr std::int64_t kLast = 253402300799;   // 9999-12-31 23:59:59
  std::vector<std::int64_t> readings = {kFirst, kLast, 0, 1719792000 /* 2024-07-01 */};
  const std::size_t width = bytes[4] == '\0' ? 4 : 8;  // an accepted file has its header
  for (std::size_t offset = 0; offset + width <= bytes.size(); ++offset) {
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < width; ++i) {
      raw = (raw << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    const std::int64_t at =
        width == 4 ? std::int64_t{static_cast<std::int32_t>(raw)} : static_cast<std::int64_t>(raw);
    if (at > kFirst + 86400 && at < kLast - 86400) readings.insert(readings.end(), {at - 1, at});
  }
  for (const std::int64_t local : readings) {
    require(cest.offsetFor(local) == expectedOffset(local),
            "CEST takes the offset in effect where the first trial lands in CEST");
  }
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dutylamp::fuzz::checkZone(dutylamp::fuzz::asText(data, size));
  return 0;
}
