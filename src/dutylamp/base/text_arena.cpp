// The block store behind TextArena.
#include "dutylamp/base/text_arena.hpp"

#include <algorithm>
#include <cstring>

namespace dutylamp {

std::string_view TextArena::keep(std::string_view text) {
  if (text.empty()) return {};
  if (blocks_.empty() || blocks_.back().size - used_ < text.size()) {
    const std::size_t size = std::max(kBlockBytes, text.size());
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
    used_ = 0;
  }
  char* const copy = blocks_.back().bytes.get() + used_;
  std::memcpy(copy, text.data(), text.size());
  used_ += text.size();
  return {copy, text.size()};
}

void TextArena::clear() noexcept {
  if (blocks_.size() > 1) blocks_.resize(1);
  used_ = 0;
}

}  // namespace dutylamp
