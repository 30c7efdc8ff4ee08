// The guarded reader: open without blocking, fstat before the first read,
// and a cap on what is read. It never shows a byte of what it read in a
// description.
#include "dutylamp/base/guarded_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "dutylamp/base/quote.hpp"
#include "dutylamp/base/unique_fd.hpp"

namespace dutylamp {
namespace {

[[nodiscard]] const char* kindOf(mode_t mode) noexcept {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an unknown kind of file";
}

}  // namespace

Result<std::string> readGuardedFile(const std::string& path, std::size_t maxBytes) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // The path comes from the environment: shown report-safe, it cannot
  // break the line it ends up in.
  if (file.get() < 0)
    return Error{"cannot open '" + reportSafe(path) + "': " + std::strerror(errno)};
  const auto refuse = [&path](const std::string& why) {
    return Error{"cannot read '" + reportSafe(path) + "': " + why};
  };
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(status.st_mode))
    return refuse(std::string(kindOf(status.st_mode)) + ", not a regular file");
  const auto tooLarge = [&] {
    return refuse("larger than " + std::to_string(maxBytes) + " bytes");
  };
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > maxBytes) return tooLarge();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::strerror(errno));
    if (n == 0) return bytes;
    // The size fstat gave may be stale (a growing file, /proc): the cap
    // holds on what is actually read.
    if (bytes.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge();
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace dutylamp
