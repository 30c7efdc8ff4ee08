// The roster reader on any bytes, cut into pieces at points the input
// itself chooses (its last bytes seed the cuts, so the fuzzer steers them
// as it mutates). Beyond not crashing: the outcome is the same whole, in
// those cuts and, for short inputs, byte by byte; a syntax error outranks
// every other fault and reads exactly as the JSON reader alone reports it;
// every description stays on one line; every text is well-formed UTF-8;
// and a roster, written out again, reads to the same records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dutylamp/roster/roster.hpp"
#include "fuzz_support.hpp"
#include "json_syntax.hpp"
#include "roster_writer.hpp"

namespace dutylamp::fuzz {
namespace {

// What a reading gave: the records handed out and how it ended.
struct Reading {
  std::vector<Admin> admins;
  Result<void> end;
};

[[nodiscard]] bool operator==(const Reading& a, const Reading& b) {
  if (a.end.has_value() != b.end.has_value()) return false;
  if (!a.end && a.end.error() != b.end.error()) return false;
  return a.admins == b.admins;
}

// Reads `body` in pieces of the lengths `nextLength` gives (0 for all that
// is left), each piece in a block of its own that is freed once read, so a
// view kept into an earlier piece shows under the sanitizers.
template <class NextLength>
[[nodiscard]] Reading readInPieces(std::string_view body, NextLength nextLength) {
  struct Copied final : OncallAdminsSink {
    std::vector<Admin>* admins;
    explicit Copied(std::vector<Admin>& into) noexcept : admins(&into) {}
    void take(const OncallAdmins& admin) override { admins->push_back(ownCopy(admin)); }
  };
  Oncall reader;
  Reading reading;
  Copied copied(reading.admins);
  for (std::size_t at = 0; at < body.size();) {
    std::size_t length = nextLength();
    if (length == 0 || length > body.size() - at) length = body.size() - at;
    const auto piece = std::make_unique<char[]>(length);
    std::copy_n(body.data() + at, length, piece.get());
    reader.read(std::string_view(piece.get(), length), copied);
    at += length;
  }
  reading.end = reader.finish();
  return reading;
}

[[nodiscard]] Reading readWhole(std::string_view body) {
  return readInPieces(body, [] { return std::size_t{0}; });
}

// Piece lengths of 1 to 64 bytes from a generator seeded by the input's
// last eight bytes (splitmix64).
[[nodiscard]] Reading readInChosenCuts(std::string_view body) {
  std::uint64_t state = 0;
  for (const char c : body.substr(body.size() - std::min<std::size_t>(body.size(), 8))) {
    state = state << 8 | static_cast<unsigned char>(c);
  }
  return readInPieces(body, [&] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15U);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    return static_cast<std::size_t>((z ^ (z >> 31)) % 64 + 1);
  });
}

void checkRoster(std::string_view body) {
  const Reading whole = readWhole(body);
  require(readInChosenCuts(body) == whole, "a body cut anywhere reads as it does whole");
  if (body.size() <= 4096) {
    require(readInPieces(body, [] { return std::size_t{1}; }) == whole,
            "a body read byte by byte reads as it does whole");
  }
  const Result<void> syntax = jsonSyntax(body);
  if (!syntax) {
    require(!whole.end, "a body with a syntax error is no roster");
    require(whole.end.error() == syntax.error(), "the syntax error is the one reported");
    require(!hasControlBytes(syntax.error()), "a syntax error is described on one line");
    return;
  }
  if (!whole.end) {
    require(!hasControlBytes(whole.end.error()), "a decoding fault is described on one line");
    return;
  }
  for (const Admin& admin : whole.admins) {
    for (const std::string_view text : {admin.Email, admin.Last_active}) {
      require(isValidUtf8(text), "decoded texts are well-formed UTF-8");
    }
  }
  const Reading again = readWhole(writeRoster(whole.admins));
  require(again.end.has_value(), "a written roster reads");
  require(again.admins == whole.admins, "a roster round-trips to the same records");
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dutylamp::fuzz::checkRoster(dutylamp::fuzz::asText(data, size));
  return 0;
}
