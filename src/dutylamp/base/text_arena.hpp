// Copies of texts that keep their place: an append-only store in blocks, so
// a view it hands out stays valid while more texts come, until the store
// goes. The verdict keeps the addresses it reports here, packed together.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace dutylamp {

class TextArena {
 public:
  // A copy of `text`, valid as long as the arena; an empty text needs no
  // copy. Throws std::bad_alloc only.
  [[nodiscard]] std::string_view keep(std::string_view text);

  // Takes back `copy`, the copy keep() made last, whose room the next
  // copy then takes; its view dangles from here on.
  void giveBack(std::string_view copy) noexcept { left_ += copy.size(); }

 private:
  // The first block is small, for the few texts most arenas hold; each
  // next one is twice the last (or as long as the text), so a large store
  // takes few blocks.
  static constexpr std::size_t kFirstBlockBytes = 4096;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };

  std::vector<Block> blocks_;
  std::size_t left_ = 0;  // bytes free at the end of the last block
};

}  // namespace dutylamp
