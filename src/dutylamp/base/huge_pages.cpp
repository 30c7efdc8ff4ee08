// madvise over the page-aligned hull of a block, and large container
// blocks carved from shared mappings of whole huge pages, kept for reuse
// once given back.
#include "dutylamp/base/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <mutex>

namespace dutylamp {

namespace {

[[nodiscard]] std::size_t pageBytes() noexcept {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// The parts of huge-page mappings that no block holds: the rest of a
// mapping past the blocks carved from it, and blocks given back. A large
// block of the run takes its pages from here first, so that the verdict's
// tables and its report share a few huge pages, each cleared once at its
// first touch, instead of each clearing whole ones of its own: on the
// virtual machines the check runs on, that costs 0.2 to 3 ms a huge page.
class SpareRuns {
 public:
  // `length` bytes (whole pages) at the start of the smallest spare run
  // that holds them, the rest kept spare; else at the start of a mapping
  // of whole huge pages, the rest kept spare: the largest spare run of
  // whole huge pages grown to it, or a fresh one. Null when no mapping
  // can be had.
  [[nodiscard]] void* take(std::size_t length) noexcept {
    const std::lock_guard<std::mutex> hold(mutex_);
    // A block of a huge page or more starts on a huge-page boundary, so
    // that a table looked up all over stays on as few huge pages as it can.
    const bool aligned = length >= kHugePageBytes;
    Run* best = nullptr;
    Run* wholeHugePages = nullptr;
    for (Run& run : runs_) {
      if (run.length >= length && (!aligned || isWholeHugePages(run)) &&
          (best == nullptr || run.length < best->length)) {
        best = &run;
      }
      if (isWholeHugePages(run) &&
          (wholeHugePages == nullptr || run.length > wholeHugePages->length)) {
        wholeHugePages = &run;
      }
    }
    char* start = nullptr;
    std::size_t runLength = 0;
    if (best != nullptr) {
      start = best->start;
      runLength = best->length;
      *best = {};
    } else {
      // Whole huge pages make the kernel place the mapping on a huge-page
      // boundary; pages no block reaches cost address space only.
      runLength = roundToHugePages(length);
      if (runLength == 0) return nullptr;
      start = wholeHugePages == nullptr ? nullptr : grow(*wholeHugePages, runLength);
      if (start == nullptr) start = map(runLength);
      if (start == nullptr) return nullptr;
    }
    if (runLength > length) keepLocked(start + length, runLength - length);
    return start;
  }

  // Keeps the pages [start, start + length) spare for take.
  void give(void* start, std::size_t length) noexcept {
    const std::lock_guard<std::mutex> hold(mutex_);
    keepLocked(static_cast<char*>(start), length);
  }

 private:
  struct Run {
    char* start = nullptr;
    std::size_t length = 0;  // 0: an empty place
  };

  // Beyond what the places hold, or past kSpareBytes in all, the pages go
  // back to the kernel: spare pages stay bounded whatever the run.
  static constexpr std::size_t kSpareBytes = std::size_t{8} << 20;

  // A run the kernel holds as whole huge pages, if it holds them at all:
  // moved elsewhere, they stay huge pages, and so do the pages added after
  // them. Any other run would be split into small pages by a move.
  [[nodiscard]] static bool isWholeHugePages(const Run& run) noexcept {
    return run.length != 0 && reinterpret_cast<std::uintptr_t>(run.start) % kHugePageBytes == 0 &&
           run.length % kHugePageBytes == 0;
  }

  // `run`, no longer spare, grown to `length` with its pages (moved by the
  // kernel to where the whole length fits, on a huge-page boundary as the
  // length is whole huge pages), or null with `run` left as it was.
  [[nodiscard]] static char* grow(Run& run, std::size_t length) noexcept {
    void* const grown = ::mremap(run.start, run.length, length, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return nullptr;
    run = {};
    adviseHugePages(grown, length);
    return static_cast<char*>(grown);
  }

  [[nodiscard]] static char* map(std::size_t length) noexcept {
    void* const fresh =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return nullptr;
    adviseHugePages(fresh, length);
    return static_cast<char*>(fresh);
  }

  void keepLocked(char* start, std::size_t length) noexcept {
    std::size_t spare = length;
    Run* empty = nullptr;
    for (Run& run : runs_) {
      spare += run.length;
      if (run.length == 0) empty = &run;
    }
    if (empty != nullptr && spare <= kSpareBytes) {
      *empty = {start, length};
    } else {
      ::munmap(start, length);
    }
  }

  std::mutex mutex_;
  std::array<Run, 8> runs_{};
};

SpareRuns& spareRuns() noexcept {
  static SpareRuns runs;
  return runs;
}

// `bytes` rounded up to whole `unit`s; 0 when that would overflow.
[[nodiscard]] std::size_t roundUp(std::size_t bytes, std::size_t unit) noexcept {
  if (bytes > static_cast<std::size_t>(-1) - unit) return 0;
  return (bytes + unit - 1) / unit * unit;
}

[[nodiscard]] std::size_t roundToPages(std::size_t bytes) noexcept {
  return roundUp(bytes, pageBytes());
}

}  // namespace

std::size_t roundToHugePages(std::size_t bytes) noexcept { return roundUp(bytes, kHugePageBytes); }

void adviseHugePages(const void* data, std::size_t bytes) noexcept {
  if (data == nullptr || bytes < kHugePageBytes) return;
  const auto page = static_cast<std::uintptr_t>(pageBytes());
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
  const std::size_t length = roundToPages(bytes);
  void* const block = length == 0 ? nullptr : spareRuns().take(length);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void freeBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kHugePageWorthyBytes) {
    ::operator delete(block);
    return;
  }
  spareRuns().give(block, roundToPages(bytes));
}

}  // namespace dutylamp
