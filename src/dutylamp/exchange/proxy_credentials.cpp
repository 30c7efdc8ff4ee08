// Decoding the userinfo of a proxy URL ourselves: libcurl's decoding
// refuses a control byte without saying so, which would send the request
// on through the proxy with no credentials at all.
#include "dutylamp/exchange/proxy_credentials.hpp"

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/exchange/basic_credentials.hpp"

namespace dutylamp {
namespace {

// decoded = *( "%" HEXDIG HEXDIG / any other byte, as it is ), so a '%'
// without two hex digits after it stays, as libcurl keeps it.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && text.size() - i > 2) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

Result<std::string> proxyAuthorization(std::string_view user, std::string_view password,
                                       std::string_view variable) {
  const std::string decodedUser = percentDecoded(user);
  const std::string decodedPassword = percentDecoded(password);
  if (const char* why = userRefusal(decodedUser)) {
    return Error{"the user name in " + std::string(variable) + " " + why};
  }
  if (const char* why = passwordRefusal(decodedPassword)) {
    return Error{"the password in " + std::string(variable) + " " + why};
  }
  return basicCredentials(decodedUser, decodedPassword);
}

}  // namespace dutylamp
