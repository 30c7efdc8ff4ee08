// madvise over the page-aligned hull of a block.
#include "dutylamp/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace dutylamp {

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

}  // namespace dutylamp
