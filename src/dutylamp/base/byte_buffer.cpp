// The mapping behind ByteBuffer: mmap to start, mremap to grow, munmap to
// clear. It never copies the bytes to grow and never falls back to the
// heap, where a large body would be held twice while it moves.
#include "dutylamp/base/byte_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "dutylamp/base/huge_pages.hpp"

namespace dutylamp {
namespace {

std::size_t pageSize() noexcept {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// `size` rounded up to whole pages; 0 when that would overflow.
std::size_t roundToPages(std::size_t size) noexcept {
  const std::size_t page = pageSize();
  if (size > static_cast<std::size_t>(-1) - page) return 0;
  return (size + page - 1) / page * page;
}

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { clear(); }

void ByteBuffer::clear() noexcept {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool ByteBuffer::reserve(std::size_t capacity) noexcept {
  if (capacity <= capacity_) return true;
  std::size_t bytes = roundToPages(capacity);
  if (bytes == 0) return false;
  // Whole huge pages for a large body: the kernel then places the mapping
  // on a huge-page boundary, and every 2 MiB of it costs one page fault
  // instead of 512.
  if (bytes >= kHugePageWorthyBytes) {
    bytes = roundToHugePages(bytes);
    if (bytes == 0) return false;
  }
  void* block = data_ == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                 : ::mremap(data_, capacity_, bytes, MREMAP_MAYMOVE);
  if (block == MAP_FAILED) return false;
  data_ = static_cast<char*>(block);
  capacity_ = bytes;
  adviseHugePages(data_, capacity_);
  return true;
}

bool ByteBuffer::append(std::string_view bytes) noexcept {
  if (bytes.empty()) return true;
  if (bytes.size() > capacity_ - size_) {
    const std::size_t needed = size_ + bytes.size();
    if (needed < size_) return false;
    std::size_t grown = capacity_ == 0 ? 64 * 1024 : capacity_;
    while (grown < needed && grown <= static_cast<std::size_t>(-1) / 2) grown *= 2;
    if (grown < needed || !reserve(grown)) {
      if (!reserve(needed)) return false;
    }
  }
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

}  // namespace dutylamp
