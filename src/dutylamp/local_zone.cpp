// The host zone from TZ, /etc/localtime and the zoneinfo directories.
#include "dutylamp/local_zone.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "dutylamp/tzif.hpp"

namespace dutylamp {
namespace {

constexpr std::size_t kMaxZoneFileSize = std::size_t{1} << 20;

// Closes the descriptor it holds.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

[[nodiscard]] std::optional<Zone> readZone(const std::string& path, const FileReader& readFile) {
  const std::optional<std::string> bytes = readFile(path);
  if (!bytes) return std::nullopt;
  Result<Zone> zone = parseTzif(*bytes);
  if (!zone) return std::nullopt;
  return std::move(*zone);
}

}  // namespace

Zone settleLocalZone(std::optional<std::string_view> tz, const std::string& localtimePath,
                     std::span<const std::string> directories, const FileReader& readFile) {
  if (!tz) return readZone(localtimePath, readFile).value_or(Zone::utc());
  if (tz->empty() || *tz == "UTC") return Zone::utc();
  for (const std::string& directory : directories) {
    if (auto zone = readZone(directory + std::string(*tz), readFile)) return std::move(*zone);
  }
  return Zone::utc();
}

std::optional<std::string> readZoneFile(const std::string& path) {
  // O_NONBLOCK so that opening a FIFO without a writer returns at once.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > kMaxZoneFileSize) {
    return std::nullopt;
  }
  std::string bytes;
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    // The file may grow after fstat; the cap holds regardless.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxZoneFileSize) return std::nullopt;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

const Zone& localZone() {
  static const Zone zone = [] {
    const std::array<std::string, 3> directories = {
        "/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/"};
    const char* tz = std::getenv("TZ");
    return settleLocalZone(tz ? std::optional<std::string_view>(tz) : std::nullopt,
                           "/etc/localtime", directories, readZoneFile);
  }();
  return zone;
}

}  // namespace dutylamp
