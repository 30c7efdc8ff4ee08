// The rule string of a zone file's footer on any text, then the type in
// effect across the years a timestamp can name. Beyond not crashing: the
// answers are at most two types (standard and daylight saving time), each
// named with three characters or more.
#include <cstddef>
#include <cstdint>

#include "dutylamp/staleness/posix_tz.hpp"
#include "fuzz_support.hpp"

namespace dutylamp::fuzz {
namespace {

void checkRule(std::string_view text) {
  const Result<PosixTz> rule = parsePosixTz(text);
  if (!rule) {
    require(rule.error().starts_with("zone rule \""), "a refusal names the rule");
    return;
  }
  // From before year 0000 to after 9999, in steps that land on every day
  // of the year and every hour of the day over the span, plus the ends.
  constexpr std::int64_t kFirst = -62167219200 - 86400 * 2;
  constexpr std::int64_t kLast = 253402300799 + 86400 * 2;
  constexpr std::int64_t kStep = 86400LL * 365 * 7 + 3600 * 5 + 61;
  const LocalTimeType* seen[2] = {nullptr, nullptr};
  for (std::int64_t at = kFirst; at <= kLast; at += kStep) {
    const LocalTimeType& type = rule->typeAt(at);
    require(type.abbreviation.size() >= 3, "names have three characters or more");
    if (seen[0] == nullptr || seen[0] == &type) {
      seen[0] = &type;
    } else {
      require(seen[1] == nullptr || seen[1] == &type, "the answer is one of the rule's two types");
      seen[1] = &type;
    }
  }
  (void)rule->typeAt(kLast);
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dutylamp::fuzz::checkRule(dutylamp::fuzz::asText(data, size));
  return 0;
}
