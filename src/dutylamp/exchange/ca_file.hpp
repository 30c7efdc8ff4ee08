// The certificates the check trusts instead of the system's store when
// DUTYLAMP_CA_FILE names a bundle: read once, checked, and handed to
// libcurl as bytes, so that what was checked is exactly what is trusted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dutylamp/base/guarded_file.hpp"
#include "dutylamp/base/result.hpp"

namespace dutylamp {

// The largest bundle read: every public CA together is some 220 KiB, and a
// setting pointing at a log or an image must not fill memory.
inline constexpr std::size_t kMaxCaFileSize = 4 * 1024 * 1024;

// The bundle at `path` read with `readFile`, if it holds at least one PEM
// certificate ("-----BEGIN CERTIFICATE-----"); whether each one parses is
// left to the TLS library, which refuses a broken bundle at the handshake.
// Fails with "DUTYLAMP_CA_FILE: " and the reader's reason, or with
// "DUTYLAMP_CA_FILE: '<path>' holds no PEM certificate (no -----BEGIN
// CERTIFICATE----- line)", <path> written report-safe.
[[nodiscard]] Result<std::string> loadCaFile(const std::string& path, const FileReader& readFile);

// Reads the bundle at `path`: readGuardedFile with kMaxCaFileSize, the
// FileReader used outside tests.
[[nodiscard]] Result<std::string> readCaFile(const std::string& path);

// What a refused certificate's line says was trusted: "trusting
// DUTYLAMP_CA_FILE '<path>'", the path quoted as quoted() does, so that no
// byte of it can end the line or the quotes, or, for an empty `path`,
// "trusting the system's CA store". Throws std::bad_alloc only.
[[nodiscard]] std::string whatIsTrusted(std::string_view path);

}  // namespace dutylamp
