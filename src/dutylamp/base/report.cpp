// Writing the report and ending the run. A line may be given in parts (a
// prefix, the text, the line feed); they go out together through writev(2),
// so writing never needs memory for a copy.
#include "dutylamp/base/report.hpp"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dutylamp {
namespace {

// The most bytes one write carries when it holds several lines: what a
// pipe delivers at once, never interleaved with other writers' bytes.
constexpr std::size_t kBatchBytes = PIPE_BUF;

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
// within kBatchBytes, else after the first line however long it is.
std::size_t batchEnd(std::string_view lines) noexcept {
  if (lines.size() <= kBatchBytes) return lines.size();
  const void* last = ::memrchr(lines.data(), '\n', kBatchBytes);
  if (last != nullptr)
    return static_cast<std::size_t>(static_cast<const char*>(last) - lines.data()) + 1;
  const std::size_t first = lines.find('\n', kBatchBytes);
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

// Writes `lines` to `fd` in batches of whole lines, as report() says.
// Returns how many bytes went out: all of them, or fewer when `fd` refused
// the rest (errno then says why).
std::size_t writeLinesTo(int fd, std::string_view lines) noexcept {
  std::size_t sent = 0;
  while (sent < lines.size()) {
    const std::string_view rest = lines.substr(sent);
    const std::size_t end = batchEnd(rest);
    iovec batch = part(rest.substr(0, end));
    const std::size_t written = writeParts(fd, &batch, 1);
    sent += written;
    if (written != end) break;
  }
  return sent;
}

[[noreturn]] void exitWith(ExitStatus status) noexcept { std::_Exit(static_cast<int>(status)); }

// Ends the run after a report of `size` bytes of which `written` went out,
// as report() says.
[[noreturn]] void finishReport(std::size_t written, std::size_t size, ExitStatus status) noexcept {
  if (written == size) exitWith(status);
  const int cause = errno;
  if (!isRegularFile(STDOUT_FILENO)) exitWith(status);
  if (cutBack(STDOUT_FILENO, written)) {
    // strerrordesc_np neither allocates nor looks at the locale.
    const char* description = ::strerrordesc_np(cause);
    iovec parts[] = {part("UNKNOWN: cannot write the report to standard output: "),
                     part(description != nullptr ? description : "unknown error"), part("\n")};
    // Measured first: writeParts steps through `parts` as they go out.
    const std::size_t lineSize = sizeOf(parts);
    const std::size_t sent = writeParts(STDOUT_FILENO, parts, 3);
    if (sent != lineSize) cutBack(STDOUT_FILENO, sent);
  }
  exitWith(ExitStatus::kUnknown);
}

}  // namespace

void report(std::string_view lines, ExitStatus status) noexcept {
  finishReport(writeLinesTo(STDOUT_FILENO, lines), lines.size(), status);
}

void failUnknown(std::string_view description) noexcept {
  iovec parts[] = {part("UNKNOWN: "), part(description), part("\n")};
  const std::size_t size = sizeOf(parts);
  finishReport(writeParts(STDOUT_FILENO, parts, 3), size, ExitStatus::kUnknown);
}

}  // namespace dutylamp
