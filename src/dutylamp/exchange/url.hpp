// Absolute http and https URLs as the exchange uses them: parsed and
// resolved with libcurl's URL parser, so that what is judged (host, port,
// scheme) is exactly what libcurl will connect to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

struct Url {
  std::string text;    // absolute, without userinfo and fragment: what libcurl is given
  std::string scheme;  // "http" or "https"
  std::string host;    // lowercased; an IPv6 address without brackets or zone
  unsigned port = 0;   // the port connected to, the scheme's default when none is written
};

// `text` read as a port as URLs and the settings write it: 1*5DIGIT with a
// value up to 65535; std::nullopt otherwise.
[[nodiscard]] std::optional<unsigned> parsePort(std::string_view text) noexcept;

// Whether `text` is a URL scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
[[nodiscard]] bool isScheme(std::string_view text) noexcept;

// Parses an absolute http or https URL. Userinfo and fragment are dropped:
// libcurl would turn userinfo into its own Authorization header, and a
// fragment is never sent. Fails on anything the URL parser refuses and on
// other schemes.
[[nodiscard]] Result<Url> parseUrl(std::string_view text);

// Resolves a Location value (already trimmed, not empty) against `base`,
// the URL that answered with it, as RFC 3986 section 5 says. A
// fragment-only reference ("#part") names `base` itself; the URL parser
// would lose the last path segment there, so it is handled here. Fails
// with the parser's reason for an unparseable value, for a result that
// does not parse again as an absolute URL, and for schemes other than http
// and https.
[[nodiscard]] Result<Url> resolveLocation(const Url& base, std::string_view location);

// `text` with any userinfo ("user:password@" after "//") removed, for
// descriptions: a URL as received may carry credentials that must not be
// shown. Text that is not URL-like comes back unchanged.
[[nodiscard]] std::string withoutUserinfo(std::string_view text);

}  // namespace dutylamp
