// The huge-page advice must never change a block or its neighbours.
#include "dutylamp/base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dutylamp {
namespace {

TEST(HugePages, AdviceLeavesEveryByteAsItWas) {
  const std::size_t kSize = 3 * kHugePageBytes + 12345;
  std::vector<unsigned char> block(kSize);
  for (std::size_t i = 0; i < kSize; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
  // Unaligned at both ends, too small, and empty: the neighbours of the
  // advised part share its first and last pages.
  adviseHugePages(block.data() + 4097, kSize - 8000);
  adviseHugePages(block.data() + 1, kHugePageBytes - 1);
  adviseHugePages(block.data(), 0);
  adviseHugePages(nullptr, kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7 + 1)) << "at " << i;
  }
  block[kSize / 2] = 0;  // still writable
  EXPECT_EQ(block[kSize / 2], 0);
}

// A vector on the allocator crosses from the heap to mappings of its own as
// it grows; every element must survive each move, and both kinds of block
// must go back the way they came (the sanitizers check the heap side).
TEST(HugePages, AllocatorKeepsElementsAcrossBothKindsOfBlock) {
  std::vector<std::size_t, HugePageAllocator<std::size_t>> values;
  const std::size_t kCount = 3 * kHugePageBytes / sizeof(std::size_t) + 7;
  for (std::size_t i = 0; i < kCount; ++i) values.push_back(i * 2654435761U);
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i * 2654435761U) << "at " << i;
  values.resize(5);
  values.shrink_to_fit();
  EXPECT_EQ(values[4], 4 * std::size_t{2654435761U});
}

// Large blocks share mappings and reuse pages given back: whatever order
// they come and go in, no two blocks held at once overlap, and each keeps
// the bytes written to it while the others are written.
TEST(HugePages, BlocksHeldAtOnceNeverShareBytes) {
  struct Held {
    unsigned char* block;
    std::size_t bytes;
    unsigned char mark;
  };
  std::vector<Held> held;
  const auto take = [&](std::size_t bytes) {
    const auto mark = static_cast<unsigned char>(held.size() + 1);
    auto* const block = static_cast<unsigned char*>(allocateBlock(bytes));
    std::memset(block, mark, bytes);
    held.push_back({block, bytes, mark});
  };
  const auto check = [&] {
    for (const Held& h : held) {
      for (std::size_t i = 0; i < h.bytes; i += 509) ASSERT_EQ(h.block[i], h.mark) << i;
      ASSERT_EQ(h.block[h.bytes - 1], h.mark);
    }
  };
  // Smaller than a huge page (sharing one), a page's worth past one, and
  // several huge pages; then some given back and taken again in other sizes.
  for (const std::size_t bytes : {kHugePageWorthyBytes, 300'001UL, 2 * kHugePageBytes + 4097,
                                  kHugePageWorthyBytes + 1, 700'000UL, 5 * kHugePageBytes}) {
    take(bytes);
  }
  check();
  for (const std::size_t gone : {4U, 1U, 2U}) freeBlock(held[gone].block, held[gone].bytes);
  held.erase(held.begin() + 4);
  held.erase(held.begin() + 1, held.begin() + 3);
  for (const std::size_t bytes :
       {kHugePageWorthyBytes, 1'000'000UL, 3 * kHugePageBytes, 600'000UL}) {
    take(bytes);
    check();
  }
  for (const Held& h : held) freeBlock(h.block, h.bytes);
}

// A block of whole huge pages given back is grown into the next larger
// one with its pages, which keep what was written to them, instead of
// fresh pages being cleared; a block held meanwhile is never touched.
TEST(HugePages, LargerBlockTakesTheClearedPagesOfOneGivenBack) {
  auto* const held = static_cast<unsigned char*>(allocateBlock(kHugePageWorthyBytes));
  std::memset(held, 0x5a, kHugePageWorthyBytes);
  auto* const given = static_cast<unsigned char*>(allocateBlock(2 * kHugePageBytes));
  for (std::size_t i = 0; i < 2 * kHugePageBytes; ++i)
    given[i] = static_cast<unsigned char>(i % 251);
  const bool wholeHugePages = reinterpret_cast<std::uintptr_t>(given) % kHugePageBytes == 0;
  freeBlock(given, 2 * kHugePageBytes);
  const std::size_t kLarger = 3 * kHugePageBytes + 1;
  auto* const larger = static_cast<unsigned char*>(allocateBlock(kLarger));
  if (wholeHugePages) {
    for (std::size_t i = 0; i < 2 * kHugePageBytes; i += 4093) {
      ASSERT_EQ(larger[i], static_cast<unsigned char>(i % 251)) << i;
    }
  }
  std::memset(larger, 0xa5, kLarger);
  for (std::size_t i = 0; i < kHugePageWorthyBytes; ++i) ASSERT_EQ(held[i], 0x5a) << i;
  freeBlock(larger, kLarger);
  freeBlock(held, kHugePageWorthyBytes);
}

TEST(HugePages, RoundsToWholeHugePagesOrReportsOverflow) {
  EXPECT_EQ(roundToHugePages(1), kHugePageBytes);
  EXPECT_EQ(roundToHugePages(kHugePageBytes), kHugePageBytes);
  EXPECT_EQ(roundToHugePages(kHugePageBytes + 1), 2 * kHugePageBytes);
  EXPECT_EQ(roundToHugePages(static_cast<std::size_t>(-1)), 0U);
}

}  // namespace
}  // namespace dutylamp
