// Zone file reading. Layout: a 44-byte header and a data block with 32-bit
// times; from version 2 on a second header, a data block with 64-bit times
// and a footer "\n<rule string>\n".
#include "dutylamp/staleness/tzif.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dutylamp {
namespace {

constexpr std::size_t kHeaderSize = 44;
// A transition names its type in one byte, so no more types can be used.
constexpr std::uint64_t kMaxTypes = 256;

[[nodiscard]] Error refuse(std::string_view what) {
  return Error{"not a well-formed zone file: " + std::string(what)};
}

// A bounds-checked big-endian reader over the file's bytes.
struct Bytes {
  std::string_view data;
  std::size_t pos = 0;

  [[nodiscard]] std::size_t left() const noexcept { return data.size() - pos; }

  // Precondition for the readers: left() covers the value.
  [[nodiscard]] std::uint64_t unsignedBE(std::size_t width) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = (value << 8) | static_cast<unsigned char>(data[pos + i]);
    }
    pos += width;
    return value;
  }
  [[nodiscard]] std::int64_t signedBE(std::size_t width) noexcept {
    const std::uint64_t raw = unsignedBE(width);
    const std::uint64_t sign = std::uint64_t{1} << (width * 8 - 1);
    return width == 8 ? static_cast<std::int64_t>(raw)
                      : static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
  }
  [[nodiscard]] std::uint8_t byte() noexcept { return static_cast<std::uint8_t>(unsignedBE(1)); }
};

struct Header {
  char version;
  std::uint64_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;

  // Bytes of the data block that follows, for times of `timeSize` bytes.
  // Cannot overflow: each count is below 2^32.
  [[nodiscard]] std::uint64_t dataSize(std::uint64_t timeSize) const noexcept {
    return timecnt * timeSize + timecnt + typecnt * 6 + charcnt + leapcnt * (timeSize + 4) +
           isstdcnt + isutcnt;
  }
};

[[nodiscard]] Result<Header> readHeader(Bytes& in) {
  if (in.left() < kHeaderSize) return refuse("shorter than its header");
  if (in.data.substr(in.pos, 4) != "TZif") return refuse("bad magic");
  Header h{};
  h.version = in.data[in.pos + 4];
  if (h.version != '\0' && (h.version < '2' || h.version > '4')) {
    return refuse("unknown version");
  }
  in.pos += 20;  // magic, version, 15 reserved bytes
  h.isutcnt = in.unsignedBE(4);
  h.isstdcnt = in.unsignedBE(4);
  h.leapcnt = in.unsignedBE(4);
  h.timecnt = in.unsignedBE(4);
  h.typecnt = in.unsignedBE(4);
  h.charcnt = in.unsignedBE(4);
  return h;
}

// The counts of the header whose data is used. A version 2+ file's first
// header only tells how many bytes to skip, so it is not held to these.
[[nodiscard]] Result<void> checkCounts(const Header& h) {
  if (h.typecnt == 0) return refuse("no local time types");
  if (h.typecnt > kMaxTypes) return refuse("more than 256 local time types");
  if (h.charcnt == 0) return refuse("no abbreviation bytes");
  if (h.isutcnt != 0 && h.isutcnt != h.typecnt) return refuse("UT indicator count");
  if (h.isstdcnt != 0 && h.isstdcnt != h.typecnt) return refuse("standard indicator count");
  return {};
}

// One data block's transitions and types, checked.
struct Block {
  std::vector<LocalTimeType> types;
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> indices;
};

// Reads one data block. Sizes are checked against the bytes present before
// anything is allocated.
[[nodiscard]] Result<Block> readData(Bytes& in, const Header& h, std::size_t timeSize) {
  if (auto counts = checkCounts(h); !counts) return Error{counts.error()};
  if (h.dataSize(timeSize) > in.left()) return refuse("counts larger than the data");

  std::vector<std::int64_t> times;
  times.reserve(h.timecnt);
  for (std::uint64_t i = 0; i < h.timecnt; ++i) {
    times.push_back(in.signedBE(timeSize));
    if (i > 0 && times[i] <= times[i - 1]) return refuse("transition times not ascending");
  }
  std::vector<std::uint8_t> indices;
  indices.reserve(h.timecnt);
  for (std::uint64_t i = 0; i < h.timecnt; ++i) {
    indices.push_back(in.byte());
    if (indices.back() >= h.typecnt) return refuse("transition type index out of range");
  }

  struct RawType {
    std::int32_t utcOffset;
    std::uint8_t abbreviationIndex;
  };
  std::vector<RawType> raw;
  raw.reserve(h.typecnt);
  for (std::uint64_t i = 0; i < h.typecnt; ++i) {
    const auto offset = static_cast<std::int32_t>(in.signedBE(4));
    in.pos += 1;  // the daylight saving time flag, of no use to the CEST rule
    raw.push_back({offset, in.byte()});
  }
  const std::string_view chars = in.data.substr(in.pos, h.charcnt);
  in.pos += h.charcnt;
  in.pos += h.leapcnt * (timeSize + 4) + h.isstdcnt + h.isutcnt;

  std::vector<LocalTimeType> types;
  types.reserve(raw.size());
  for (const RawType& t : raw) {
    if (t.abbreviationIndex >= chars.size()) return refuse("abbreviation index out of range");
    const std::size_t end = chars.find('\0', t.abbreviationIndex);
    if (end == std::string_view::npos) return refuse("abbreviation not terminated");
    types.push_back(LocalTimeType{
        t.utcOffset, std::string(chars.substr(t.abbreviationIndex, end - t.abbreviationIndex))});
  }
  return Block{std::move(types), std::move(times), std::move(indices)};
}

[[nodiscard]] Zone assemble(Block block, std::optional<PosixTz> rule) {
  return Zone::fromParts(std::move(block.types), std::move(block.times), std::move(block.indices),
                         std::move(rule));
}

}  // namespace

Result<Zone> parseTzif(std::string_view bytes) {
  Bytes in{bytes};
  auto first = readHeader(in);
  if (!first) return Error{first.error()};
  if (first->version == '\0') {
    auto block = readData(in, *first, 4);
    if (!block) return Error{block.error()};
    if (in.left() != 0) return refuse("bytes after the data");
    return assemble(std::move(*block), std::nullopt);
  }

  // Version 2 and later repeat everything with 64-bit times; the 32-bit
  // block is only there for old readers.
  if (first->dataSize(4) > in.left()) return refuse("counts larger than the data");
  in.pos += first->dataSize(4);
  auto second = readHeader(in);
  if (!second) return Error{second.error()};
  if (second->version == '\0') return refuse("second header without a version");
  auto block = readData(in, *second, 8);
  if (!block) return Error{block.error()};

  // footer = "\n" rule string "\n"; an empty rule leaves the last type.
  if (in.left() < 2 || in.data[in.pos] != '\n') return refuse("missing footer");
  const std::size_t end = in.data.find('\n', in.pos + 1);
  if (end == std::string_view::npos) return refuse("footer not terminated");
  if (end + 1 != in.data.size()) return refuse("bytes after the footer");
  const std::string_view text = in.data.substr(in.pos + 1, end - in.pos - 1);
  if (text.empty()) return assemble(std::move(*block), std::nullopt);
  auto rule = parsePosixTz(text);
  if (!rule) return refuse(rule.error());
  return assemble(std::move(*block), std::move(*rule));
}

}  // namespace dutylamp
