// Base64 for HTTP Basic credentials (RFC 4648 standard alphabet, "="
// padding), as RFC 7617 requires.
#pragma once

#include <string>
#include <string_view>

namespace dutylamp {

// The Base64 encoding of `bytes`, padded with "=" to a multiple of four.
// Never fails; any byte value is accepted.
[[nodiscard]] std::string base64Encode(std::string_view bytes);

// "Basic " followed by the encoding of user + ":" + password.
[[nodiscard]] std::string basicCredentials(std::string_view user, std::string_view password);

}  // namespace dutylamp
