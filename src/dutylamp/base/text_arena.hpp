// Copies of texts that keep their place: an append-only store in blocks, so
// a view it hands out stays valid while more texts come, until the store is
// cleared or goes. Roster pieces keep their decoded texts here, and the
// verdict the addresses it names.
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
  // first block, so an arena reused for each piece of a body allocates
  // once.
  void clear() noexcept;

 private:
  // Small texts share blocks of this size; a longer one gets a block of
  // its own.
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };

  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // of the last block
};

}  // namespace dutylamp
