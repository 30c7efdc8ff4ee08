// HTTP Basic credentials (RFC 7617): Base64 with the RFC 4648 standard
// alphabet and "=" padding, and the texts they can carry.
#pragma once

#include <string>
#include <string_view>

namespace dutylamp {

// The Base64 encoding of `bytes`, padded with "=" to a multiple of four.
// Never fails; any byte value is accepted.
[[nodiscard]] std::string base64Encode(std::string_view bytes);

// "Basic " followed by the encoding of user + ":" + password.
[[nodiscard]] std::string basicCredentials(std::string_view user, std::string_view password);

// What Basic credentials can carry: the first ':' ends the user name, so a
// user name holding one reaches the service cut in two, and neither part
// may hold a control character (0x00 to 0x1f, 0x7f). Each returns why its
// text cannot be carried, a phrase to follow the setting's name, or
// nullptr when it can. They never quote the text.
[[nodiscard]] const char* userRefusal(std::string_view user) noexcept;
[[nodiscard]] const char* passwordRefusal(std::string_view password) noexcept;

}  // namespace dutylamp
