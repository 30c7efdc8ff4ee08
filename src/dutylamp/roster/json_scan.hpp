// Finding the next byte of a JSON string that needs a closer look, a word
// or sixteen bytes at a time. The JSON reader takes the widest way the
// processor has; tests hold the two ways to the same answers.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dutylamp/base/byte_words.hpp"

namespace dutylamp::json_scan {

// The first byte in [p, end) that a string scan must look at: '"', '\\',
// a control byte, and with kHigh also any byte of 0x80 or more (which may
// start invalid UTF-8). Returns end when there is none. Eight bytes at a
// time: the lowest flag of the word tests marks the first such byte, and
// only that one is used.
template <bool kHigh>
[[nodiscard]] inline const char* findSpecialInWords(const char* p, const char* end) noexcept {
  while (end - p >= 8) {
    const auto word = loadLittleEndian<std::uint64_t>(p);
    std::uint64_t flags = bytesEqual(word, '"') | bytesEqual(word, '\\') | bytesBelow(word, 0x20);
    if constexpr (kHigh) flags |= word & kEachByteHighBit;
    if (flags != 0) return p + std::countr_zero(flags) / 8;
    p += 8;
  }
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || (kHigh && c >= 0x80)) return p;
  }
  return end;
}

// The last few bytes of the input after a vector scan, out of line: they
// come once per document, and inlined, the word test's constants would take
// registers from every string scan.
template <bool kHigh>
[[nodiscard, gnu::noinline, gnu::cold]] const char* findSpecialInTail(const char* p,
                                                                      const char* end) noexcept {
  return findSpecialInWords<kHigh>(p, end);
}

#if defined(__SSE2__)
// As findSpecialInWords, sixteen bytes at a time (SSE2: every x86-64).
template <bool kHigh>
[[nodiscard, gnu::always_inline]] inline const char* findSpecialSse2(const char* p,
                                                                     const char* end) noexcept {
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i backslashes = _mm_set1_epi8('\\');
  const __m128i spaces = _mm_set1_epi8(0x20);
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, backslashes));
    if constexpr (kHigh) {
      // As signed bytes, 0x80..0xFF are negative: one compare finds them
      // and the control bytes.
      hits = _mm_or_si128(hits, _mm_cmplt_epi8(bytes, spaces));
    } else {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes));
    }
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
  return p == end ? end : findSpecialInTail<kHigh>(p, end);
}
#endif

}  // namespace dutylamp::json_scan
