// madvise over the page-aligned hull of a block, and mappings of whole
// huge pages for large container blocks.
#include "dutylamp/base/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace dutylamp {

std::size_t roundToHugePages(std::size_t bytes) noexcept {
  if (bytes > static_cast<std::size_t>(-1) - kHugePageBytes) return 0;
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

void adviseHugePages(const void* data, std::size_t bytes) noexcept {
  if (data == nullptr || bytes < kHugePageBytes) return;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  if (bytes > UINTPTR_MAX - page || start > UINTPTR_MAX - page - bytes) return;
  const std::uintptr_t first = start / page * page;
  const std::uintptr_t last = (start + bytes + page - 1) / page * page;
  // The result is ignored on purpose: without huge pages the block is
  // simply backed by small ones.
  static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
}

void* allocateBlock(std::size_t bytes) {
  if (bytes < kHugePageWorthyBytes) return ::operator new(bytes);
  // A length of whole huge pages is what makes the kernel align the
  // mapping to one; the pages past `bytes` cost address space only.
  const std::size_t length = roundToHugePages(bytes);
  if (length == 0) throw std::bad_alloc();
  void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  adviseHugePages(block, length);
  return block;
}

void freeBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kHugePageWorthyBytes) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, roundToHugePages(bytes));
}

}  // namespace dutylamp
