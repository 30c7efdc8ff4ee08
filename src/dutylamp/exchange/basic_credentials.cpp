// Base64 for the Authorization and Proxy-Authorization values. The
// credentials go into the header value and nowhere else: nothing here
// logs, keeps or compares them.
#include "dutylamp/exchange/basic_credentials.hpp"

#include <algorithm>
#include <cstdint>

#include "dutylamp/base/ascii.hpp"

namespace dutylamp {
namespace {

// Shared by both refusals, so a user name and a password holding a control byte are refused in the
// same words, which never quote the text.
constexpr char kHoldsControls[] =
    "must not contain control characters (bytes 0x00 to 0x1f and 0x7f), which Basic credentials "
    "cannot carry";

bool holdsControl(std::string_view text) noexcept {
  return std::any_of(text.begin(), text.end(), isControl);
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes becomes four characters, padding included: 4 bytes reserve
  // (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Whole groups of three: the bytes pack into 24 bits, which are cut from the top into four 6-bit
  // alphabet indexes.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
        static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  // One or two bytes are left over. The missing bytes count as zero, and '=' fills the group to
  // four characters: the single byte "M" gives "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string basicCredentials(std::string_view user, std::string_view password) {
  std::string pair;
  pair.reserve(user.size() + 1 + password.size());
  pair.append(user).append(":").append(password);
  return "Basic " + base64Encode(pair);
}

const char* userRefusal(std::string_view user) noexcept {
  // The colon is checked first, so a user name holding both a colon and a control byte gets the
  // colon phrase.
  if (user.find(':') != std::string_view::npos) {
    return "must not contain ':', which ends the user name in Basic credentials";
  }
  return holdsControl(user) ? kHoldsControls : nullptr;
}

const char* passwordRefusal(std::string_view password) noexcept {
  return holdsControl(password) ? kHoldsControls : nullptr;
}

}  // namespace dutylamp
