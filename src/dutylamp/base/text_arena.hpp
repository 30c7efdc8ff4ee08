// Copies of texts that keep their place: an append-only store in blocks, so
// a view it hands out stays valid while more texts come, until the store is
// cleared or goes. Roster pieces keep their decoded texts here, and the
// verdict the addresses it names.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "dutylamp/base/huge_pages.hpp"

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
  // next one is twice the last (or as long as the text), so those of a
  // large store lie on a few huge pages (allocateBlock) instead of
  // hundreds of small ones, each first touched at a page fault.
  static constexpr std::size_t kFirstBlockBytes = 4096;

  struct Release {
    std::size_t bytes;
    void operator()(char* block) const noexcept { freeBlock(block, bytes); }
  };
  using Block = std::unique_ptr<char[], Release>;

  [[nodiscard]] static std::size_t bytesOf(const Block& block) noexcept {
    return block.get_deleter().bytes;
  }

  std::vector<Block> blocks_;
  std::size_t left_ = 0;  // bytes free at the end of the last block
};

}  // namespace dutylamp
