// The deployment settings: where the roster service is and how to log in.
// They come from the environment only; the check has no options and no
// settings file of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dutylamp/base/environment.hpp"
#include "dutylamp/base/guarded_file.hpp"
#include "dutylamp/base/result.hpp"
#include "dutylamp/exchange/ca_file.hpp"

namespace dutylamp {

// The path of the roster on the service, appended to the host.
inline constexpr std::string_view kRosterPath = "/readonly/contact/oncall_all";

struct Settings {
  std::string host;      // as configured: name, name:port, a.b.c.d[:port] or [v6][:port]
  std::string user;      // DUTYLAMP_USER, empty when unset
  std::string password;  // never to be shown in any output
  std::string endpoint;  // scheme + "://" + host + kRosterPath, also quoted in the status line
  // DUTYLAMP_CA_FILE's PEM bundle, then the only certificates trusted for
  // https, and the path it was read from; both empty for the system's CA
  // store.
  std::string caBundle;
  std::string caFile;
  // DUTYLAMP_TIMEOUT: the most the whole exchange may take, [1:86400]
  // seconds; none when unset, as the scheduler's own limit applies then.
  std::optional<std::chrono::seconds> timeLimit;
};

// The largest DUTYLAMP_TIMEOUT: a day.
inline constexpr std::chrono::seconds kLongestTimeLimit{86400};

// The largest password file read: a password is a line, and a setting
// pointing at a log or an image must not fill memory.
inline constexpr std::size_t kMaxPasswordFileSize = 64 * 1024;

// Reads the settings from `environment`:
//   DUTYLAMP_HOST           required, checked by checkHost below
//   DUTYLAMP_USER           the user name (empty when unset), without ':'
//   DUTYLAMP_PASSWORD_FILE  when set, the file's content with one trailing
//                           LF or CRLF removed is the password, read with
//                           `readFile`
//   DUTYLAMP_PASSWORD       the password otherwise (empty when unset)
//   Neither the user name nor the password may hold a control character:
//   Basic credentials cannot carry them (userRefusal, passwordRefusal).
//   DUTYLAMP_TIMEOUT        whole seconds 1 to 86400, decimal digits only;
//                           empty counts as unset
//   DUTYLAMP_SCHEME         "http" or "https" for the endpoint; unset or
//                           empty is http
//   DUTYLAMP_CA_FILE        when set and not empty, the bundle that
//                           loadCaFile reads with `readCaBundle`; empty
//                           counts as unset, as a scheduler's template
//                           may pass an unset macro so
// Fails with a description naming the setting at fault; the password never
// appears in it, and neither does the host value (it might hold a secret
// written as userinfo).
[[nodiscard]] Result<Settings> loadSettings(const Environment& environment,
                                            const FileReader& readFile,
                                            const FileReader& readCaBundle = readCaFile);

// Checks a host setting. Accepted:
//   host = name [":" port] | ipv4 [":" port] | "[" ipv6 "]" [":" port]
//   name = 1*( ALPHA / DIGIT / "-" / "." / "_" ), not all digits and dots
//   ipv4 = dotted quad of 0..255; ipv6 = what inet_pton(AF_INET6) takes
//   port = 1*5DIGIT, 1..65535
// Returns the host unchanged, or an error saying what is wrong (white space,
// userinfo, a path, query or fragment, a bad port or address) without
// quoting the value.
[[nodiscard]] Result<std::string> checkHost(std::string_view host);

// Reads the password file at `path`: readGuardedFile with
// kMaxPasswordFileSize, the FileReader used outside tests.
[[nodiscard]] Result<std::string> readPasswordFile(const std::string& path);

}  // namespace dutylamp
