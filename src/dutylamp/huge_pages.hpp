// Transparent huge pages for the large blocks of a run: the response body,
// the records and the verdict's tables. On the virtual machines the check
// runs on, the first touch of each 4 KiB page costs 10 to 20 µs, so for a
// roster of a hundred megabytes the page faults, not the parsing, would set
// the run's length; one 2 MiB page replaces 512 of them.
#pragma once

#include <cstddef>

namespace dutylamp {

// Blocks smaller than this gain nothing: no huge page fits inside them.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks the kernel to back the whole pages around [data, data + bytes) with
// huge pages (madvise MADV_HUGEPAGE) when the block is at least
// kHugePageBytes long. Advice only: contents and access never change, and
// the pages shared with a neighbouring block at either end merely get the
// same advice. A kernel without transparent huge pages, or one set to
// "never", refuses or ignores it; that is not an error. Never fails.
void adviseHugePages(const void* data, std::size_t bytes) noexcept;

}  // namespace dutylamp
