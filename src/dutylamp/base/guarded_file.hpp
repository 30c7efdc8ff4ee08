// Reading the small files the host's configuration names (the password
// file, zone files) without trusting what the name points at: a FIFO, a
// device or a log must neither hang the check nor fill its memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

// Reads a whole file named by `path`. The error names the path and the
// reason, never any of the content (the file may hold a secret).
using FileReader = std::function<Result<std::string>(const std::string& path)>;

// Reads the file at `path` whole if it is a regular file (symbolic links
// followed) of at most `maxBytes` bytes. It is opened non-blocking and
// never as a controlling terminal, so a FIFO without a writer is refused at
// once instead of waited on, and checked with fstat before any read, so a
// device such as /dev/zero is never read. A file that grows past
// `maxBytes` while it is read is refused too.
// Fails with "cannot open '<path>': <system reason>", or "cannot read
// '<path>': " followed by the system's reason, "<kind>, not a regular file"
// (kind: a directory, a FIFO, a character device, a block device, a socket,
// an unknown kind of file) or "larger than <maxBytes> bytes", <path> written
// report-safe (reportSafe: '|' and control bytes as \xNN).
[[nodiscard]] Result<std::string> readGuardedFile(const std::string& path, std::size_t maxBytes);

}  // namespace dutylamp
