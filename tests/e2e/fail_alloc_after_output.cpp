// Preloaded into the check by an end-to-end test: from the first byte
// written to standard output on, every allocation fails. A run that still
// builds report lines after its first write then shows it, where an
// ordinary run never would.
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

namespace {
bool wroteOutput = false;
}  // namespace

// The system calls themselves: nothing here may allocate.
ssize_t write(int fd, const void* data, std::size_t size) {
  if (fd == STDOUT_FILENO) wroteOutput = true;
  return syscall(SYS_write, fd, data, size);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  if (fd == STDOUT_FILENO) wroteOutput = true;
  return syscall(SYS_writev, fd, parts, count);
}

void* malloc(std::size_t size) {
  if (wroteOutput) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  if (wroteOutput) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  if (wroteOutput) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(block, size);
}

}  // extern "C"
