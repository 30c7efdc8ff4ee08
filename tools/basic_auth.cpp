// Checking Basic credentials (RFC 7617) without leaking them through timing.
#include "basic_auth.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace dutylamp {
namespace {

// Maps a character of the standard Base64 alphabet to its 6-bit value, 0 to 63, and anything else
// to -1, including '=' and the URL-safe '-' and '_'.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// token = *( 4 base64-char ) [ 2 base64-char "==" / 3 base64-char "=" ]
std::optional<std::string> decodeBase64(std::string_view token) {
  if (token.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Counts at most two trailing '='; a third stays in the data part and fails base64Value. With
  // the length a multiple of 4, the last group has 4, 3 or 2 data characters.
  while (padding < 2 && padding < token.size() && token[token.size() - 1 - padding] == '=') {
    ++padding;
  }
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i + padding < token.size(); ++i) {
    const int value = base64Value(token[i]);
    if (value < 0) return std::nullopt;
    // Each character adds 6 bits. After four characters, the 24 bits give three bytes.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16 & 0xff));
      out.push_back(static_cast<char>(bits >> 8 & 0xff));
      out.push_back(static_cast<char>(bits & 0xff));
      bits = 0;
      count = 0;
    }
  }
  // A partial group of 2 or 3 characters holds 12 or 18 bits, and the low 4 or 2 bits are dropped.
  // For "QQ==", bits = 16<<6|16 = 1040, and 1040>>4 = 65, which is 'A'.
  if (count == 2) out.push_back(static_cast<char>(bits >> 4 & 0xff));
  if (count == 3) {
    out.push_back(static_cast<char>(bits >> 10 & 0xff));
    out.push_back(static_cast<char>(bits >> 2 & 0xff));
  }
  return out;
}

// Walks all of `expected` whatever `given` holds; only the expected length,
// which is no secret worth having, shows in the time taken.
bool equalInConstantTime(std::string_view given, std::string_view expected) {
  // A length mismatch is recorded before the loop. Bytes missing from `given` are read as 0, so
  // the loop still walks all of `expected`.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char have = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned>(have ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool basicCredentialsMatch(std::string_view authorization, std::string_view user,
                           std::string_view password) {
  while (!authorization.empty() && isBlank(authorization.front())) authorization.remove_prefix(1);
  while (!authorization.empty() && isBlank(authorization.back())) authorization.remove_suffix(1);
  constexpr std::string_view kScheme = "basic";
  // Using <= guarantees at least one character after the scheme, so token.front() below is in
  // range.
  if (authorization.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = authorization[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kScheme[i]) return false;
  }
  std::string_view token = authorization.substr(kScheme.size());
  // A blank must follow the scheme directly, so "Basicxyz" is refused.
  if (!isBlank(token.front())) return false;
  while (!token.empty() && isBlank(token.front())) token.remove_prefix(1);
  const std::optional<std::string> given = decodeBase64(token);
  if (!given) return false;
  std::string expected;
  expected.reserve(user.size() + 1 + password.size());
  expected.append(user).push_back(':');
  expected.append(password);
  return equalInConstantTime(*given, expected);
}

std::string_view withoutOneLineEnd(std::string_view content) {
  // CRLF is tried before LF so that both bytes go. Only one line end is removed: "pw\n\n" becomes
  // "pw\n".
  if (content.ends_with("\r\n")) return content.substr(0, content.size() - 2);
  if (content.ends_with('\n')) return content.substr(0, content.size() - 1);
  return content;
}

}  // namespace dutylamp
