// Reading and checking the deployment settings from the environment
// snapshot. A refused setting is named, never quoted: a host value or a
// password file's content may hold a secret.
#include "dutylamp/exchange/settings.hpp"

#include <cstdint>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/exchange/basic_credentials.hpp"
#include "dutylamp/exchange/url.hpp"

namespace dutylamp {
namespace {

// The setting's name serves both for the lookup in loadSettings and as the start of every host
// error, so each refusal names the setting and never quotes its value.
constexpr std::string_view kHostSetting = "DUTYLAMP_HOST";

Error hostError(std::string_view what) {
  return Error{std::string(kHostSetting) + " " + std::string(what)};
}

// A host name built only of these characters is also checked for digits and dots in checkHost,
// which then demands a valid IPv4 address.
bool isNameChar(char c) { return isDigit(c) || isLetter(c) || c == '-' || c == '.' || c == '_'; }

// The first character that cannot stand in any host setting, with the
// reason it is refused, or nullptr.
const char* forbiddenCharacter(std::string_view host) {
  for (const char c : host) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      return "must not contain white space";
    }
    if (c == '@') return "must not contain user information ('@'); set DUTYLAMP_USER instead";
    if (c == '/') return "must be a host only, without a scheme or a path ('/')";
    if (c == '?') return "must be a host only, without a query ('?')";
    if (c == '#') return "must be a host only, without a fragment ('#')";
    // Tab, LF, CR, VT and FF are control characters too, but the test above has already reported
    // them as white space; this catches the rest.
    if (isControl(c)) return "must not contain control characters";
  }
  return nullptr;
}

}  // namespace

Result<std::string> checkHost(std::string_view host) {
  if (host.empty()) return hostError("is empty");
  if (const char* why = forbiddenCharacter(host)) return hostError(why);

  const auto split = splitHostPort(host);
  if (!split) return hostError(split.error());
  const std::string_view address = split->host;
  if (split->bracketed) {
    const auto parsed = parseIpAddress(address);
    if (!parsed || parsed->size != 16) {
      return hostError("holds a bad IPv6 address between '[' and ']'");
    }
  } else {
    // An unbracketed part that still holds ':' after the split, as a bare IPv6 address would, is
    // refused with a hint to bracket it.
    if (address.find(':') != std::string_view::npos) {
      return hostError(
          "has more than one ':'; write an IPv6 address as [address] or [address]:port");
    }
    if (address.empty()) return hostError("has no host name before the port");
    bool dottedDigits = true;
    for (const char c : address) {
      if (!isNameChar(c)) return hostError("holds a character that cannot be part of a host name");
      if (!isDigit(c) && c != '.') dottedDigits = false;
    }
    if (dottedDigits) {
      const auto parsed = parseIpAddress(address);
      if (!parsed || parsed->size != 4) {
        return hostError("holds a bad IPv4 address (four numbers 0 to 255 joined by '.')");
      }
    }
  }
  // value_or(0) folds an unparsable port and port 0 into one refusal, so "host:0" and "host:99999"
  // both fail, while a host with no port passes.
  if (split->port && parsePort(*split->port).value_or(0) == 0)
    return hostError("has a bad port (a number 1 to 65535 after ':')");
  return std::string(host);
}

Result<Settings> loadSettings(const Environment& environment, const FileReader& readFile,
                              const FileReader& readCaBundle) {
  Settings settings;
  const auto host = environment.find(kHostSetting);
  if (!host)
    return hostError("is not set; it names the roster host, such as contacts.example.org:8080");
  auto checked = checkHost(*host);
  if (!checked) return Error{checked.error()};
  settings.host = std::move(*checked);
  const std::string_view scheme = environment.find("DUTYLAMP_SCHEME").value_or("");
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    return Error{"DUTYLAMP_SCHEME must be http or https (unset or empty: http)"};
  }
  settings.endpoint = std::string(scheme.empty() ? "http" : scheme) + "://" + settings.host +
                      std::string(kRosterPath);
  if (const auto caFile = environment.find("DUTYLAMP_CA_FILE"); caFile && !caFile->empty()) {
    auto bundle = loadCaFile(std::string(*caFile), readCaBundle);
    if (!bundle) return Error{bundle.error()};
    settings.caBundle = std::move(*bundle);
    // caFile is set only once the bundle has loaded, so on every other path both fields stay
    // empty.
    settings.caFile = std::string(*caFile);
  }
  settings.user = std::string(environment.find("DUTYLAMP_USER").value_or(""));
  if (const char* why = userRefusal(settings.user)) {
    return Error{std::string("DUTYLAMP_USER ") + why};
  }
  if (const auto limit = environment.find("DUTYLAMP_TIMEOUT"); limit && !limit->empty()) {
    const auto seconds =
        parseDecimal(*limit, static_cast<std::uint64_t>(kLongestTimeLimit.count()));
    // value_or(0) turns "0", a non-number and a value above 86400 into the same error.
    if (seconds.value_or(0) == 0) {
      return Error{"DUTYLAMP_TIMEOUT must be a whole number of seconds from 1 to 86400"};
    }
    settings.timeLimit = std::chrono::seconds(static_cast<std::int64_t>(*seconds));
  }

  // The file is used whenever the variable is set, even to an empty path, and DUTYLAMP_PASSWORD is
  // then never read.
  if (const auto file = environment.find("DUTYLAMP_PASSWORD_FILE")) {
    auto content = readFile(std::string(*file));
    if (!content) return Error{"DUTYLAMP_PASSWORD_FILE: " + content.error()};
    std::string& password = *content;
    // CRLF is tested before LF, so "pw\r\n" loses both bytes; "pw\n\n" loses one LF, and the
    // remaining LF is then refused by passwordRefusal.
    if (password.ends_with("\r\n")) {
      password.resize(password.size() - 2);
    } else if (password.ends_with('\n')) {
      password.pop_back();
    }
    if (const char* why = passwordRefusal(password)) {
      return Error{std::string("DUTYLAMP_PASSWORD_FILE ") + why +
                   "; only one final LF or CRLF is removed"};
    }
    settings.password = std::move(password);
  } else {
    settings.password = std::string(environment.find("DUTYLAMP_PASSWORD").value_or(""));
    if (const char* why = passwordRefusal(settings.password)) {
      return Error{std::string("DUTYLAMP_PASSWORD ") + why};
    }
  }
  return settings;
}

Result<std::string> readPasswordFile(const std::string& path) {
  return readGuardedFile(path, kMaxPasswordFileSize);
}

}  // namespace dutylamp
