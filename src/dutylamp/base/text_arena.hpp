// Copies of texts that keep their place: an append-only store in blocks, so
// a view it hands out stays valid while more texts come, until the store is
// cleared or goes. Roster pieces keep their decoded texts here.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace dutylamp {

class TextArena {
 public:
  // A copy of `text`, valid until clear() or the arena's end; an empty
  // text needs no copy. Throws std::bad_alloc only.
  [[nodiscard]] std::string_view keep(std::string_view text);

  // Forgets every copy (their views dangle from here on) but keeps the
  // last block, the largest, so an arena reused for each piece of a body
  // stops allocating once it has grown to what a piece needs.
  void clear() noexcept;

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
