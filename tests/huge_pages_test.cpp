// The huge-page advice must never change a block or its neighbours.
#include "dutylamp/huge_pages.hpp"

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

}  // namespace
}  // namespace dutylamp
