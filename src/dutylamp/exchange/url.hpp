// Absolute http and https URLs as the exchange uses them: parsed and
// resolved with libcurl's URL parser, so that what is judged (host, port,
// scheme) is exactly what libcurl will connect to. Beside them the host
// rules every part of the exchange judges the same way: splitting a host
// from its port, telling an address from a name, and the subdomain test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// A host with the port written after it, both still text.
struct HostAndPort {
  std::string_view host;                 // without the brackets of an IPv6 address
  std::optional<std::string_view> port;  // what follows the ':', when there is one (may be empty)
  bool bracketed = false;                // the host was written between '[' and ']'
};

// Splits `text` into its host and port:
//   text = "[" host "]" [ ":" port ] | host [ ":" port ]
// Without brackets, text holding more than one ':' is all host and has no
// port: an IPv6 address cannot carry a port unless it is bracketed. Nothing
// is checked beyond that; the callers judge host and port by their own
// rules. Fails, with what is wrong as a phrase to follow the text's name,
// on a '[' without ']' and on anything but ":port" after the ']'.
[[nodiscard]] Result<HostAndPort> splitHostPort(std::string_view text);

// An IPv4 or IPv6 address in network byte order.
struct IpAddress {
  std::array<std::uint8_t, 16> bytes{};  // the first `size`; the rest stay zero
  std::size_t size = 0;                  // 4 for IPv4, 16 for IPv6
  bool operator==(const IpAddress&) const = default;
};

// `text` read as an address as inet_pton(3) reads one: IPv4 as four
// numbers 0 to 255 joined by '.', IPv6 without brackets or zone;
// std::nullopt for anything else, a host name included.
[[nodiscard]] std::optional<IpAddress> parseIpAddress(std::string_view text);

// Whether `host` is a subdomain of `domain`: longer, ending in "." +
// `domain`. Both lowercase; a domain is never its own subdomain. Whether
// either is an address is the caller's question: addresses have no
// subdomains.
[[nodiscard]] bool isSubdomainOf(std::string_view host, std::string_view domain) noexcept;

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
