// The roster decoder on any bytes. Beyond not crashing: a syntax error
// outranks every other fault and reads exactly as the syntax check reports
// it; every description stays on one line; every decoded text is
// well-formed UTF-8; every way of reading the body (vector or word scans,
// records whole or token by token) gives the same outcome; and a decoded roster,
// written out again, decodes to the same records.
#include <cstddef>
#include <cstdint>

#include "dutylamp/roster/json_reader.hpp"
#include "dutylamp/roster/roster.hpp"
#include "fuzz_support.hpp"
#include "roster_writer.hpp"

namespace dutylamp::fuzz {
namespace {

// Whether two decodings of one body came out alike.
[[nodiscard]] bool sameOutcome(const Result<std::optional<Roster>>& a,
                               const Result<std::optional<Roster>>& b) {
  if (!a || !b) return !a && !b && a.error() == b.error();
  if (!a->has_value() || !b->has_value()) return a->has_value() == b->has_value();
  return sameRecords((*a)->admins, (*b)->admins);
}

void checkRoster(std::string_view body) {
  const Result<void> syntax = checkJsonSyntax(body);
  const Result<std::optional<Roster>> decoded = decodeRoster(body);
  for (const RosterReading reading :
       {RosterReading{JsonScan::kSse2, true}, RosterReading{JsonScan::kWord, true},
        RosterReading{JsonScan::kBest, false}}) {
    require(sameOutcome(decoded, decodeRoster(body, reading)),
            "every way of reading a body gives the same outcome");
  }
  if (!syntax) {
    require(!decoded, "a body with a syntax error does not decode");
    require(decoded.error() == syntax.error(), "the syntax error is the one reported");
    require(!hasControlBytes(syntax.error()), "a syntax error is described on one line");
    return;
  }
  if (!decoded) {
    require(!hasControlBytes(decoded.error()), "a decoding fault is described on one line");
    return;
  }
  if (!decoded->has_value()) return;  // the literal null

  const Oncall& admins = (*decoded)->admins;
  for (const OncallAdmins& admin : admins) {
    for (const std::string_view text :
         {admin.Email, admin.End_time, admin.Start_time, admin.Jabber, admin.Last_active}) {
      require(isValidUtf8(text), "decoded texts are well-formed UTF-8");
    }
  }
  const std::string written = writeRoster(admins);  // the records below view into it
  const Result<std::optional<Roster>> again = decodeRoster(written);
  require(again && again->has_value(), "a written roster decodes");
  require(sameRecords(admins, (*again)->admins), "a roster round-trips to the same records");
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dutylamp::fuzz::checkRoster(dutylamp::fuzz::asText(data, size));
  return 0;
}
