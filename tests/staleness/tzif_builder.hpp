// Builds zone files in memory, so the zone tests never depend on the
// machine's zoneinfo. The builder does not validate: tests make broken
// files on purpose.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace dutylamp::fixture {

class TzifBuilder {
 public:
  // version '\0' (1), '2', '3' or '4'.
  explicit TzifBuilder(char version = '2') : version_(version) {}

  // Adds a local time type whose abbreviation is appended to the table.
  TzifBuilder& type(std::int32_t utcOffset, bool isDst, const std::string& abbreviation) {
    const std::size_t found = chars_.find(abbreviation + '\0');
    const std::size_t index = found == std::string::npos ? chars_.size() : found;
    if (found == std::string::npos) chars_ += abbreviation + '\0';
    return rawType(utcOffset, isDst, static_cast<std::uint8_t>(index));
  }
  // Adds a type pointing at any abbreviation index.
  TzifBuilder& rawType(std::int32_t utcOffset, bool isDst, std::uint8_t abbreviationIndex) {
    types_.push_back({utcOffset, isDst, abbreviationIndex});
    return *this;
  }
  // Replaces the abbreviation table.
  TzifBuilder& chars(std::string table) {
    chars_ = std::move(table);
    return *this;
  }
  TzifBuilder& transition(std::int64_t at, std::uint8_t typeIndex) {
    transitions_.push_back({at, typeIndex});
    return *this;
  }
  TzifBuilder& leapSecond(std::int64_t at, std::int32_t correction) {
    leaps_.push_back({at, correction});
    return *this;
  }
  // The footer rule string (version 2+); without a call the footer is empty.
  TzifBuilder& footer(std::string rule) {
    footer_ = std::move(rule);
    return *this;
  }
  // Leaves the footer's newlines out entirely.
  TzifBuilder& noFooter() {
    writeFooter_ = false;
    return *this;
  }

  // The file: a version 1 block with the transitions that fit 32 bits, and
  // for version 2+ the 64-bit block and the footer.
  [[nodiscard]] std::string build() const {
    std::string out = block(version_, 4);
    if (version_ == '\0') return out;
    out += block(version_, 8);
    if (writeFooter_) out += "\n" + footer_ + "\n";
    return out;
  }

  // Offset of the count fields in the first (or, for v2+, the second) header.
  static constexpr std::size_t kCountsOffset = 20;
  enum Count { kIsUt, kIsStd, kLeap, kTime, kType, kChar };

  // Overwrites count `which` of the header at `headerOffset` in `bytes`.
  static void patchCount(std::string& bytes, std::size_t headerOffset, Count which,
                         std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
      bytes[headerOffset + kCountsOffset + static_cast<std::size_t>(which) * 4 + i] =
          static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    }
  }

 private:
  struct Type {
    std::int32_t utcOffset;
    bool isDst;
    std::uint8_t abbreviationIndex;
  };
  struct Transition {
    std::int64_t at;
    std::uint8_t typeIndex;
  };
  struct Leap {
    std::int64_t at;
    std::int32_t correction;
  };

  static void put(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;)
      out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }

  [[nodiscard]] std::string block(char version, std::size_t timeSize) const {
    std::vector<Transition> kept;
    for (const Transition& t : transitions_) {
      if (timeSize == 8 || (t.at >= std::numeric_limits<std::int32_t>::min() &&
                            t.at <= std::numeric_limits<std::int32_t>::max())) {
        kept.push_back(t);
      }
    }
    std::string out = "TZif";
    out.push_back(version);
    out.append(15, '\0');
    const std::uint64_t counts[6] = {types_.size(), types_.size(), leaps_.size(),
                                     kept.size(),   types_.size(), chars_.size()};
    for (const std::uint64_t count : counts) put(out, count, 4);
    for (const Transition& t : kept) put(out, static_cast<std::uint64_t>(t.at), timeSize);
    for (const Transition& t : kept) put(out, t.typeIndex, 1);
    for (const Type& t : types_) {
      put(out, static_cast<std::uint32_t>(t.utcOffset), 4);
      put(out, t.isDst ? 1 : 0, 1);
      put(out, t.abbreviationIndex, 1);
    }
    out += chars_;
    for (const Leap& l : leaps_) {
      put(out, static_cast<std::uint64_t>(l.at), timeSize);
      put(out, static_cast<std::uint32_t>(l.correction), 4);
    }
    out.append(types_.size(), '\0');  // standard/wall indicators
    out.append(types_.size(), '\0');  // UT/local indicators
    return out;
  }

  char version_;
  std::vector<Type> types_;
  std::vector<Transition> transitions_;
  std::vector<Leap> leaps_;
  std::string chars_;
  std::string footer_;
  bool writeFooter_ = true;
};

}  // namespace dutylamp::fixture
