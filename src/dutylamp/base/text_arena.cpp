// The block store behind TextArena.
#include "dutylamp/base/text_arena.hpp"

#include <algorithm>
#include <cstring>

namespace dutylamp {

std::string_view TextArena::keep(std::string_view text) {
  if (text.empty()) return {};
  if (left_ < text.size()) {
    const std::size_t size =
        std::max(blocks_.empty() ? kFirstBlockBytes : blocks_.back().size * 2, text.size());
    // Room for the block's owner first, so that it is never left unowned.
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
    left_ = size;
  }
  const Block& last = blocks_.back();
  char* const copy = last.bytes.get() + (last.size - left_);
  std::memcpy(copy, text.data(), text.size());
  left_ -= text.size();
  return {copy, text.size()};
}

}  // namespace dutylamp
