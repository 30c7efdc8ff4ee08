// Writing the report and ending the run. A report comes in batches of whole
// lines, and a line may be given in parts (a prefix, the text, the line
// feed), which go out together through writev(2): writing never needs
// memory for a copy.
#include "dutylamp/base/report.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dutylamp {
namespace {

// Writes every byte of `parts` with as few writes as `fd` takes. Returns
// how many went out: all, unless `fd` refused the rest (errno says why).
std::size_t writeParts(int fd, iovec* parts, int count) noexcept {
  std::size_t sent = 0;
  while (count > 0) {
    const ssize_t written = ::writev(fd, parts, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return sent;
        continue;
      }
      return sent;
    }
    sent += static_cast<std::size_t>(written);
    // Steps over what went out, in case the descriptor took only a part.
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return sent;
}

iovec part(std::string_view text) noexcept {
  return {const_cast<char*>(text.data()), text.size()};  // NOLINT: writev takes no const
}

// How many bytes `parts` hold together.
template <std::size_t N>
std::size_t sizeOf(const iovec (&parts)[N]) noexcept {
  std::size_t size = 0;
  for (const iovec& piece : parts) size += piece.iov_len;
  return size;
}

// The end of the batch that starts `lines`: after the last line feed
// within kReportBatchBytes, else after the first line however long it is.
std::size_t batchEnd(std::string_view lines) noexcept {
  if (lines.size() <= kReportBatchBytes) return lines.size();
  const void* last = ::memrchr(lines.data(), '\n', kReportBatchBytes);
  if (last != nullptr)
    return static_cast<std::size_t>(static_cast<const char*>(last) - lines.data()) + 1;
  const std::size_t first = lines.find('\n', kReportBatchBytes);
  return first == std::string_view::npos ? lines.size() : first + 1;
}

bool isRegularFile(int fd) noexcept {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Takes the `written` bytes last written to the regular file `fd` out of
// it again: the file ends where they began, and so does the offset, so
// that a later write starts there too (with O_APPEND or without). Returns
// true when the file holds none of them; false when it cannot shrink (an
// append-only file, a sealed one).
bool cutBack(int fd, std::size_t written) noexcept {
  if (written == 0) return true;
  // The offset follows our writes, with O_APPEND too: it is the end of
  // what we wrote.
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  const auto length = static_cast<off_t>(written);
  if (end < length) return false;
  const off_t start = end - length;
  return ::ftruncate(fd, start) == 0 && ::lseek(fd, start, SEEK_SET) == start;
}

// The batches of a report held whole in one text.
class LinesInBatches final : public ReportBatches {
 public:
  explicit LinesInBatches(std::string_view lines) noexcept : rest_(lines) {}
  std::string_view next() noexcept override {
    const std::string_view batch = rest_.substr(0, batchEnd(rest_));
    rest_.remove_prefix(batch.size());
    return batch;
  }

 private:
  std::string_view rest_;
};

// What went out of a report: every byte, or `bytes` of them before the
// descriptor refused the rest (errno then says why).
struct Sent {
  std::size_t bytes = 0;
  bool whole = true;
};

// Writes each batch to `fd` in one write, as report() says.
Sent writeBatchesTo(int fd, ReportBatches& batches) noexcept {
  Sent sent;
  for (std::string_view batch = batches.next(); !batch.empty(); batch = batches.next()) {
    iovec parts = part(batch);
    const std::size_t written = writeParts(fd, &parts, 1);
    sent.bytes += written;
    if (written != batch.size()) {
      sent.whole = false;
      break;
    }
  }
  return sent;
}

[[noreturn]] void exitWith(ExitStatus status) noexcept { std::_Exit(static_cast<int>(status)); }

// Ends the run after a report of which `sent` went out, as report() says.
[[noreturn]] void finishReport(Sent sent, ExitStatus status) noexcept {
  if (sent.whole) exitWith(status);
  const int cause = errno;
  if (!isRegularFile(STDOUT_FILENO)) exitWith(status);
  if (cutBack(STDOUT_FILENO, sent.bytes)) {
    // strerrordesc_np neither allocates nor looks at the locale.
    const char* description = ::strerrordesc_np(cause);
    iovec parts[] = {part("UNKNOWN: cannot write the report to standard output: "),
                     part(description != nullptr ? description : "unknown error"), part("\n")};
    // Measured first: writeParts steps through `parts` as they go out.
    const std::size_t lineSize = sizeOf(parts);
    const std::size_t lineSent = writeParts(STDOUT_FILENO, parts, 3);
    if (lineSent != lineSize) cutBack(STDOUT_FILENO, lineSent);
  }
  exitWith(ExitStatus::kUnknown);
}

}  // namespace

void report(ReportBatches& batches, ExitStatus status) noexcept {
  finishReport(writeBatchesTo(STDOUT_FILENO, batches), status);
}

void report(std::string_view lines, ExitStatus status) noexcept {
  LinesInBatches batches(lines);
  report(batches, status);
}

void failUnknown(std::string_view description) noexcept {
  iovec parts[] = {part("UNKNOWN: "), part(description), part("\n")};
  const std::size_t size = sizeOf(parts);
  const std::size_t written = writeParts(STDOUT_FILENO, parts, 3);
  finishReport({written, written == size}, ExitStatus::kUnknown);
}

}  // namespace dutylamp
