// Feeding a text to a streaming reader the ways a body can arrive: whole,
// byte by byte, and cut at random boundaries (seeded, empty pieces
// included). Each piece is handed over in a block of its own that is
// overwritten as soon as the reader is done with it, so that anything
// still viewing an earlier piece reads garbage and the test sees it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace dutylamp::testing {

enum class Cut : std::uint8_t { kWhole, kByteByByte, kRandom };

inline constexpr Cut kEveryCut[] = {Cut::kWhole, Cut::kByteByByte, Cut::kRandom};

[[nodiscard]] inline const char* nameOf(Cut cut) {
  switch (cut) {
    case Cut::kWhole:
      return "whole";
    case Cut::kByteByByte:
      return "byte by byte";
    case Cut::kRandom:
      break;
  }
  return "random cuts";
}

// The lengths of the pieces a text of `size` bytes is cut into.
[[nodiscard]] inline std::vector<std::size_t> pieceLengths(std::size_t size, Cut cut,
                                                           std::uint32_t seed) {
  if (cut == Cut::kWhole) return {size};
  if (cut == Cut::kByteByByte) return std::vector<std::size_t>(size, 1);
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::vector<std::size_t> lengths;
  for (std::size_t at = 0; at < size;) {
    const std::size_t next = std::min(length(random), size - at);
    lengths.push_back(next);
    at += next;
  }
  return lengths;
}

// Calls read(piece) for each piece of `text` in order, each from a heap
// block of its own (never a small string's inline bytes, which the next
// piece would reuse), overwritten and freed once read returns.
template <class Read>
void feedPieces(std::string_view text, Cut cut, std::uint32_t seed, Read&& read) {
  std::size_t at = 0;
  for (const std::size_t length : pieceLengths(text.size(), cut, seed)) {
    const auto piece = std::make_unique<char[]>(length);
    std::copy_n(text.data() + at, length, piece.get());
    read(std::string_view(piece.get(), length));
    std::fill_n(piece.get(), length, '\xA5');
    at += length;
  }
}

}  // namespace dutylamp::testing
