// The check's only output channel: whole lines on standard output, each in
// a single write, and the monitoring-plugin exit statuses. Nothing is ever
// written to standard error.
#pragma once

#include <cstddef>
#include <string_view>

namespace dutylamp {

enum class ExitStatus : int { kOk = 0, kCritical = 2, kUnknown = 3 };

// The most bytes one write carries when it holds several lines: PIPE_BUF,
// so that a pipe delivers them at once and never interleaved with others.
inline constexpr std::size_t kBatchBytes = 4096;

// Writes `lines` (whole lines, each ending in a line feed) to `fd`.
// Consecutive lines share one write(2) of at most kBatchBytes; a longer line
// goes alone in a write of its own. No line is ever split between two
// writes unless the descriptor itself takes a write in parts (a regular
// file running out of space), and then the rest follows at once. EINTR is
// retried; EAGAIN (a descriptor left non-blocking by whoever started us)
// waits with poll(2) until the descriptor takes bytes again. Returns false
// when the descriptor refuses them (closed, a full disk, a reader gone):
// the verdict's exit status is still what the scheduler reads, so callers
// carry on. Never allocates.
bool writeLinesTo(int fd, std::string_view lines) noexcept;

// writeLinesTo standard output.
bool writeLines(std::string_view lines) noexcept;

// Writes `line` and a line feed to standard output as one line, as above.
// Never allocates.
bool writeLine(std::string_view line) noexcept;

// Ends the process at once with `status`. Nothing is freed or flushed: the
// check owns no buffered output and keeps no state.
[[noreturn]] void finish(ExitStatus status) noexcept;

// Writes "UNKNOWN: " + description as one line and ends the process with
// status 3.
[[noreturn]] void failUnknown(std::string_view description) noexcept;

}  // namespace dutylamp
