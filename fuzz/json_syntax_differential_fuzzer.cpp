// The JSON reader's syntax verdict against nlohmann::json::accept, a reader written
// independently. They are meant to agree on every input that is well-formed
// UTF-8 and holds no surrogate escape: we repair invalid UTF-8 and lone
// surrogates where nlohmann refuses them, both on purpose.
//
// Three differences are known. nlohmann refuses a number too large for a
// double ("1e400"), while any number of the grammar is valid JSON to us
// (the roster has no numeric fields; a number is only ever skipped).
// nlohmann takes a NUL byte outside a string for the end of the input, so
// "1\0x" passes there; inputs with a NUL byte are not compared. And
// nlohmann skips a UTF-8 byte order mark before the text, which JSON text
// does not allow and we refuse; inputs that begin with one are not
// compared.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "json_syntax.hpp"

namespace dutylamp::fuzz {
namespace {

// Whether `text` holds "\u" followed by D800-DFFF anywhere, escaped or not:
// over-cautious on purpose, so no surrogate escape slips through.
[[nodiscard]] bool mayHoldSurrogateEscape(std::string_view text) noexcept {
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos;
       at = text.find("\\u", at + 1)) {
    if (text.size() - at < 4) return false;
    const char first = text[at + 2];
    const char second = text[at + 3];
    if ((first == 'd' || first == 'D') &&
        ((second >= '8' && second <= '9') || (second >= 'a' && second <= 'f') ||
         (second >= 'A' && second <= 'F'))) {
      return true;
    }
  }
  return false;
}

// Whether nlohmann refuses `text` only because a number overflows a double.
[[nodiscard]] bool refusedForNumberOverflow(std::string_view text) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::out_of_range& e) {
    return e.id == 406;  // "number overflow parsing"
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return false;
}

void compareSyntax(std::string_view text) {
  if (!isValidUtf8(text) || mayHoldSurrogateEscape(text) ||
      text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    return;
  }
  const bool ours = jsonSyntax(text).has_value();
  const bool theirs = nlohmann::json::accept(text.begin(), text.end());
  if (ours && !theirs && refusedForNumberOverflow(text)) return;
  require(ours == theirs, "the syntax verdict equals nlohmann::json::accept");
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dutylamp::fuzz::compareSyntax(dutylamp::fuzz::asText(data, size));
  return 0;
}
