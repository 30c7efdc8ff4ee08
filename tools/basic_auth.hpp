// The sample service's side of HTTP Basic authentication: deciding whether
// an Authorization header carries the configured user and password.
#pragma once

#include <string_view>

namespace dutylamp {

// True when `authorization` (the header's value) is "Basic", any letter
// case, then spaces and the padded standard Base64 of `user` ":"
// `password`, with surrounding spaces allowed. The decoded credentials are
// compared in time that depends only on the expected length, so that a
// client cannot find the password byte by byte. False for every other value,
// malformed Base64 included.
[[nodiscard]] bool basicCredentialsMatch(std::string_view authorization, std::string_view user,
                                         std::string_view password);

// `content` without one trailing LF or CRLF: a password file written by an
// editor or `echo` ends with a line end that is not part of the secret.
[[nodiscard]] std::string_view withoutOneLineEnd(std::string_view content);

}  // namespace dutylamp
