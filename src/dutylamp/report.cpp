// Writing the report lines and ending the run.
#include "dutylamp/report.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace dutylamp {
namespace {

bool writeAll(const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool writeLine(std::string_view line) noexcept {
  try {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    return writeAll(buffer.data(), buffer.size());
  } catch (...) {
    // No memory for the copy: two writes are better than no line at all.
    return writeAll(line.data(), line.size()) && writeAll("\n", 1);
  }
}

void finish(ExitStatus status) noexcept { std::_Exit(static_cast<int>(status)); }

void failUnknown(std::string_view description) noexcept {
  try {
    std::string line = "UNKNOWN: ";
    line.append(description);
    writeLine(line);
  } catch (...) {
    writeLine("UNKNOWN: out of memory while reporting a failure");
  }
  finish(ExitStatus::kUnknown);
}

}  // namespace dutylamp
