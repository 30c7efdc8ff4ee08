// Bytes tested a word at a time: the scans over addresses, strings and
// timestamps that look at eight bytes at once read them here, whatever
// their alignment and the host's byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace dutylamp {

inline constexpr std::uint64_t kEachByteOne = 0x0101010101010101U;
inline constexpr std::uint64_t kEachByteHighBit = 0x8080808080808080U;

// The high bit of each byte of `word` below `limit` (at most 0x80). There
// is a flag when any byte is below, and the lowest flag marks the first
// such byte exactly; flags above it may be spurious (borrows).
[[nodiscard, gnu::always_inline]] inline std::uint64_t bytesBelow(std::uint64_t word,
                                                                  std::uint8_t limit) noexcept {
  return (word - kEachByteOne * limit) & ~word & kEachByteHighBit;
}

// As bytesBelow, for the bytes of `word` equal to `byte`.
[[nodiscard, gnu::always_inline]] inline std::uint64_t bytesEqual(std::uint64_t word,
                                                                  std::uint8_t byte) noexcept {
  return bytesBelow(word ^ (kEachByteOne * byte), 1);
}

// The sizeof(Word) bytes at p, the first in the lowest bits.
template <class Word>
[[nodiscard, gnu::always_inline]] inline Word loadLittleEndian(const char* p) noexcept {
  static_assert(sizeof(Word) == 4 || sizeof(Word) == 8);
  Word word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(Word) == 8) {
      word = __builtin_bswap64(word);
    } else {
      word = __builtin_bswap32(word);
    }
  }
  return word;
}

}  // namespace dutylamp
