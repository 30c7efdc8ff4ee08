// Writing the report lines and ending the run. A line may be given in
// parts (a prefix, the text, the line feed); they go out together through
// writev(2), so writing never needs memory for a copy.
#include "dutylamp/report.hpp"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dutylamp {
namespace {

// Writes every byte of `parts` (at most 3) with as few writes as `fd` takes.
bool writeParts(int fd, iovec* parts, int count) noexcept {
  while (count > 0) {
    const ssize_t written = ::writev(fd, parts, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
        continue;
      }
      return false;
    }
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
  return true;
}

iovec part(std::string_view text) noexcept {
  return {const_cast<char*>(text.data()), text.size()};  // NOLINT: writev takes no const
}

// The end of the batch that starts `lines`: after the last line feed
// within kBatchBytes, else after the first line however long it is.
std::size_t batchEnd(std::string_view lines) noexcept {
  if (lines.size() <= kBatchBytes) return lines.size();
  const void* last = ::memrchr(lines.data(), '\n', kBatchBytes);
  if (last != nullptr) return static_cast<std::size_t>(static_cast<const char*>(last) - lines.data()) + 1;
  const std::size_t first = lines.find('\n', kBatchBytes);
  return first == std::string_view::npos ? lines.size() : first + 1;
}

}  // namespace

bool writeLinesTo(int fd, std::string_view lines) noexcept {
  while (!lines.empty()) {
    const std::size_t end = batchEnd(lines);
    iovec batch = part(lines.substr(0, end));
    if (!writeParts(fd, &batch, 1)) return false;
    lines.remove_prefix(end);
  }
  return true;
}

bool writeLines(std::string_view lines) noexcept { return writeLinesTo(STDOUT_FILENO, lines); }

bool writeLine(std::string_view line) noexcept {
  iovec parts[] = {part(line), part("\n")};
  return writeParts(STDOUT_FILENO, parts, 2);
}

void finish(ExitStatus status) noexcept { std::_Exit(static_cast<int>(status)); }

void failUnknown(std::string_view description) noexcept {
  iovec parts[] = {part("UNKNOWN: "), part(description), part("\n")};
  writeParts(STDOUT_FILENO, parts, 3);
  finish(ExitStatus::kUnknown);
}

}  // namespace dutylamp
