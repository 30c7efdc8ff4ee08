// A report handed to the writer a batch of whole lines at a time, so that
// a report of thousands of lines needs no more memory than its longest
// line: the CRITICAL report is formed batch by batch as it goes out.
#pragma once

#include <limits.h>

#include <cstddef>
#include <string_view>

namespace dutylamp {

// The most bytes one batch holds when it holds several lines: what a pipe
// delivers at once, never interleaved with other writers' bytes.
inline constexpr std::size_t kReportBatchBytes = PIPE_BUF;

class ReportBatches {
 public:
  virtual ~ReportBatches() = default;

  // The next batch: whole lines, each ending in a line feed, at most
  // kReportBatchBytes together unless the batch is a single longer line;
  // empty once the report is over. Valid until the next call. Never
  // allocates or fails: whatever memory the report needs is taken before
  // its first batch, so that running out of it can never cut a report.
  [[nodiscard]] virtual std::string_view next() noexcept = 0;
};

}  // namespace dutylamp
