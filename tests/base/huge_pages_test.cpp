// The huge-page advice must never change a block or its neighbours.
#include "dutylamp/base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstddef>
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

TEST(HugePages, RoundsToWholeHugePagesOrReportsOverflow) {
  EXPECT_EQ(roundToHugePages(1), kHugePageBytes);
  EXPECT_EQ(roundToHugePages(kHugePageBytes), kHugePageBytes);
  EXPECT_EQ(roundToHugePages(kHugePageBytes + 1), 2 * kHugePageBytes);
  EXPECT_EQ(roundToHugePages(static_cast<std::size_t>(-1)), 0U);
}

}  // namespace
}  // namespace dutylamp
