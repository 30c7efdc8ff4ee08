// The body buffer: every byte kept across the growth from nothing through
// huge pages, however the bytes come in pieces; refusals that leave the
// contents as they were; and moves that hand the mapping over.
#include "dutylamp/base/byte_buffer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dutylamp/base/huge_pages.hpp"

namespace dutylamp {
namespace {

// Bytes that differ from their neighbours, so that a piece put in the
// wrong place or lost shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

// `bytes` appended in pieces of the sizes `cut` gives, until all are in.
template <class Cut>
std::string appendedInPieces(std::string_view bytes, Cut cut) {
  ByteBuffer buffer;
  while (!bytes.empty()) {
    const std::size_t size = std::min(cut(), bytes.size());
    EXPECT_TRUE(buffer.append(bytes.substr(0, size)));
    bytes.remove_prefix(size);
  }
  EXPECT_EQ(buffer.size(), buffer.view().size());
  return std::string(buffer.view());
}

TEST(ByteBuffer, KeepsEveryByteHoweverThePiecesAreCut) {
  // Past the first 64 KiB, the huge-page threshold and a few huge pages.
  const std::string body = patterned(3 * kHugePageBytes + 12345);
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> randomSize(0, 100000);
  const std::string small = patterned(kHugePageWorthyBytes + 3);
  EXPECT_EQ(appendedInPieces(body, [&] { return body.size(); }), body);
  EXPECT_EQ(appendedInPieces(body, [&] { return randomSize(random); }), body);
  EXPECT_EQ(appendedInPieces(small, [] { return std::size_t{1}; }), small);
  EXPECT_EQ(appendedInPieces(body, [] { return std::size_t{65536}; }), body);  // at the first size
}

TEST(ByteBuffer, KeepsItsContentsWhenAReservationIsRefused) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.append("kept"));
  EXPECT_FALSE(buffer.reserve(static_cast<std::size_t>(-1)));  // no whole pages hold it
  EXPECT_FALSE(buffer.reserve(std::size_t{1} << 62));          // beyond any address space
  EXPECT_EQ(buffer.view(), "kept");
  EXPECT_TRUE(buffer.reserve(10));  // less than it has: nothing to do
  ASSERT_TRUE(buffer.reserve(5 << 20));
  ASSERT_TRUE(buffer.append(patterned(5 << 20)));
  EXPECT_EQ(buffer.view(), "kept" + patterned(5 << 20));
}

// How much address space this process holds now, in bytes.
std::size_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// In a child: with little address space left, appending more than fits
// must fail and keep what was there. Exits 0 when it does.
[[noreturn]] void appendBeyondTheAddressSpaceLimit() {
  ByteBuffer buffer;
  const std::string first = patterned(100000);
  const std::string more(64 << 20, 'm');  // made before the limit
  if (!buffer.append(first)) std::_Exit(10);
  const rlimit limit = {addressSpaceInUse() + (16 << 20), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(11);
  const bool appended = buffer.append(more);
  std::_Exit(appended ? 12 : buffer.view() == first ? 0 : 13);
}

TEST(ByteBufferDeathTest, AppendKeepsItsContentsWhenNoMemoryIsLeft) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds more address space than any limit here would leave";
#endif
  EXPECT_EXIT(appendBeyondTheAddressSpaceLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(ByteBuffer, MovesHandTheBytesOverAndClearStartsAgain) {
  const std::string body = patterned(kHugePageWorthyBytes * 2);
  ByteBuffer first;
  ASSERT_TRUE(first.append(body));
  ByteBuffer second(std::move(first));
  EXPECT_EQ(second.view(), body);
  EXPECT_EQ(first.size(), 0u);  // a moved-from buffer is empty and usable
  ByteBuffer third;
  ASSERT_TRUE(third.append("replaced"));
  third = std::move(second);
  EXPECT_EQ(third.view(), body);
  third.clear();
  EXPECT_EQ(third.view(), "");
  ASSERT_TRUE(third.append("again"));
  EXPECT_EQ(third.view(), "again");
  ASSERT_TRUE(first.append("reused"));
  EXPECT_EQ(first.view(), "reused");
}

}  // namespace
}  // namespace dutylamp
