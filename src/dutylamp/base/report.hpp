// The check's only output channel: whole lines on standard output, each in
// a single write, and the monitoring-plugin exit statuses. Nothing is ever
// written to standard error. Only the stage entries include this and end
// the process; tests/layout/only_entries_end_the_process.cmake keeps it so.
#pragma once

#include <string_view>

#include "dutylamp/base/report_batches.hpp"

namespace dutylamp {

enum class ExitStatus : int { kOk = 0, kCritical = 2, kUnknown = 3 };

// Writes the report `batches` give, batch after batch, to standard output
// and ends the process with `status`. Each batch goes out in one write(2),
// so that a pipe delivers its lines at once and never interleaved with
// others. No line is ever split between two writes unless the descriptor
// itself takes a write in parts (a regular file running out of space), and
// then the rest follows at once. EINTR is retried; EAGAIN (a descriptor
// left non-blocking by whoever started us) waits with poll(2) until the
// descriptor takes bytes again.
// A report is whole or not at all where it stays to be read: when standard
// output is a regular file that refuses part of it (a full disk, a quota,
// a file size limit), the file is cut back to where the report began and
// the status is 3; the space the report took is free again then, so one
// UNKNOWN line naming the cause follows, itself cut back unless it fits
// whole. Anywhere else (a pipe or socket whose reader went away, a device)
// what went out stays and the status is `status`: no one is left to read a
// line, and the scheduler reads the status. Nothing is freed or flushed:
// the check owns no buffered output and keeps no state. Never allocates.
[[noreturn]] void report(ReportBatches& batches, ExitStatus status) noexcept;

// report() of `lines` (whole lines, each ending in a line feed), in
// batches of as many consecutive lines as fit in kReportBatchBytes, a
// longer line alone.
[[noreturn]] void report(std::string_view lines, ExitStatus status) noexcept;

// report() of the line "UNKNOWN: " + description, with status 3, written
// without a copy.
[[noreturn]] void failUnknown(std::string_view description) noexcept;

}  // namespace dutylamp
