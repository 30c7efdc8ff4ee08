// A growable byte buffer for response bodies, which can be hundreds of
// megabytes. It lives in its own anonymous mapping and grows with mremap,
// so growing never copies the bytes and never holds the old and the new
// block at once: peak memory stays close to the body's size.
#pragma once

#include <cstddef>
#include <string_view>

namespace dutylamp {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ~ByteBuffer();

  // Makes room for at least `capacity` bytes in total. Only address space
  // is taken; pages count as memory once written. Returns false when the
  // system refuses the mapping (the contents stay as they were).
  [[nodiscard]] bool reserve(std::size_t capacity) noexcept;

  // Appends `bytes`, doubling the capacity when it runs out. Returns false,
  // leaving the contents as they were, when no memory is left.
  [[nodiscard]] bool append(std::string_view bytes) noexcept;

  // Drops the contents and gives the memory back.
  void clear() noexcept;

  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace dutylamp
