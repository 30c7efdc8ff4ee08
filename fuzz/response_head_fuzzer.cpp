// The response head on any lines, fed as libcurl's header callback hands
// them over (each line with its line feed). Beyond not crashing: a complete
// head has a final three-digit status whose text starts with that code and
// carries no control byte but tab; the Location is trimmed and never empty;
// descriptions of a refused line stay on one line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dutylamp/exchange/response_head.hpp"
#include "fuzz_support.hpp"

namespace dutylamp::fuzz {
namespace {

void checkHead(std::string_view input) {
  ResponseHead head;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line =
        input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
    input.remove_prefix(line.size());
    const Result<void> fed = head.feed(line);
    if (!fed) {
      require(!hasControlBytes(fed.error()), "a refused line is described on one line");
      return;
    }
  }
  if (!head.complete()) return;
  require(head.status() >= 200 && head.status() <= 999, "a complete head has a final status");
  require(head.statusText().starts_with(std::to_string(head.status())),
          "the status text starts with the code");
  std::string withoutTabs = head.statusText();
  std::erase(withoutTabs, '\t');
  require(!hasControlBytes(withoutTabs), "the status text carries no control byte but tab");
  if (const auto& location = head.location()) {
    require(!location->empty() && location->front() != ' ' && location->front() != '\t' &&
                location->back() != ' ' && location->back() != '\t',
            "a Location is trimmed and not empty");
  }
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dutylamp::fuzz::checkHead(dutylamp::fuzz::asText(data, size));
  return 0;
}
