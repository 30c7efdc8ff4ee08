// Transparent huge pages for the large blocks of a run: the verdict's
// tables, its report and large texts kept. On the virtual machines the
// check runs on, the first touch of each 4 KiB page costs about 3 µs,
// against 0.2 to 3 ms for a whole 2 MiB page (which of the two depends on
// the host), so for a roster of megabytes the page faults, not the
// parsing, would set the run's length.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace dutylamp {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// From this size on a block goes on huge pages: its 64 small page faults
// would cost about what clearing a huge page does, which it shares with
// the other large blocks. Smaller blocks stay on the ordinary heap (a
// 20 KB roster must not cost 2 MiB of memory).
inline constexpr std::size_t kHugePageWorthyBytes = std::size_t{256} << 10;

// `bytes` rounded up to whole huge pages; 0 when that would overflow.
[[nodiscard]] std::size_t roundToHugePages(std::size_t bytes) noexcept;

// Asks the kernel to back the whole pages around [data, data + bytes) with
// huge pages (madvise MADV_HUGEPAGE) when the block is at least
// kHugePageBytes long. Advice only: contents and access never change, and
// pages shared with a neighbouring block merely get the same advice. A
// kernel without transparent huge pages, or set to "never", ignores or
// refuses it; that is not an error. Never fails.
void adviseHugePages(const void* data, std::size_t bytes) noexcept;

// A block of `bytes` for a container: below kHugePageWorthyBytes from
// operator new, else whole small pages carved from advised mappings of
// whole huge pages, placed by the kernel on huge-page boundaries. Large
// blocks share those mappings: a block takes the pages that earlier ones
// left over or gave back before a fresh mapping is made, so that a huge
// page, cleared whole at its first touch, is paid for once and filled by
// several tables; one of a huge page or more starts on a huge-page
// boundary. At most 8 MiB of such pages are kept spare. Never hands out
// pages a block still holds. Throws std::bad_alloc when no memory can
// be had.
[[nodiscard]] void* allocateBlock(std::size_t bytes);

// Gives back a block from allocateBlock(bytes), with the same `bytes`. The
// pages of a large one stay mapped for the next large block, within the
// bound on spare pages; beyond it they go back to the kernel.
void freeBlock(void* block, std::size_t bytes) noexcept;

// A standard allocator over allocateBlock, for vectors that may grow to
// megabytes. Stateless: any two compare equal.
template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  [[nodiscard]] T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocateBlock(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept { freeBlock(block, count * sizeof(T)); }

  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) noexcept {
    return true;
  }
};

// Text that may grow to megabytes, such as a verdict of thousands of lines.
using HugePageText = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

}  // namespace dutylamp
