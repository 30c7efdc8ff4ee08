// The read position shared by the small hand-written text readers (zone
// rules, timestamps). Every accessor checks bounds, so a reader never looks
// past the end of its text.
#pragma once

#include <cstddef>
#include <string_view>

namespace dutylamp {

struct TextCursor {
  std::string_view text;
  std::size_t pos = 0;

  [[nodiscard]] bool atEnd() const noexcept { return pos >= text.size(); }
  // The byte at the position, or '\0' at the end.
  [[nodiscard]] char peek() const noexcept { return atEnd() ? '\0' : text[pos]; }
  // Steps over `c` when it stands at the position; false otherwise.
  [[nodiscard]] bool take(char c) noexcept {
    if (atEnd() || text[pos] != c) return false;
    ++pos;
    return true;
  }
};

}  // namespace dutylamp
