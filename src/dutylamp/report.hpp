// The check's only output channel: whole lines on standard output, each in
// a single write, and the monitoring-plugin exit statuses. Nothing is ever
// written to standard error.
#pragma once

#include <string_view>

namespace dutylamp {

enum class ExitStatus : int { kOk = 0, kCritical = 2, kUnknown = 3 };

// Writes `line` and a line feed to file descriptor 1 in one write(2),
// retrying after EINTR and partial writes. Returns false when standard
// output cannot take the line (closed, full disk); the verdict's exit status
// is still what the scheduler reads, so callers carry on.
bool writeLine(std::string_view line) noexcept;

// Ends the process at once with `status`. Nothing is freed or flushed: the
// check owns no buffered output and keeps no state.
[[noreturn]] void finish(ExitStatus status) noexcept;

// Writes "UNKNOWN: " + description and ends the process with status 3.
[[noreturn]] void failUnknown(std::string_view description) noexcept;

}  // namespace dutylamp
