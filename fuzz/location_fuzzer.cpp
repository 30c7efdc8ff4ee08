// Resolving a redirect's Location, and the rules for the follow-up, on any
// value. Input: one byte choosing the URL that answered, then the value.
// Beyond not crashing: a resolved URL is an http or https URL without
// userinfo or fragment that parses back to itself; the Authorization only
// goes on to the same host and port or a subdomain of a name, and never
// comes back once dropped; the Referer is the previous URL except from
// https to http.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dutylamp/exchange/credential_scope.hpp"
#include "dutylamp/exchange/redirect.hpp"
#include "dutylamp/exchange/url.hpp"
#include "fuzz_support.hpp"

namespace dutylamp::fuzz {
namespace {

constexpr const char* kBases[] = {
    "http://roster.example:8080/readonly/contact/oncall_all",
    "https://example.org/a/b/c?q=1",
    "http://127.0.0.1/x",
    "http://[::1]:81/",
};

void checkLocation(std::string_view input) {
  if (input.empty()) return;
  const Result<Url> base =
      parseUrl(kBases[static_cast<unsigned char>(input.front()) % std::size(kBases)]);
  require(base.has_value(), "the bases parse");
  const std::string_view location = input.substr(1);
  const Result<Url> to = resolveLocation(*base, location);
  if (!to) return;
  require(to->scheme == "http" || to->scheme == "https", "only http and https are followed");
  require(withoutUserinfo(to->text) == to->text, "a resolved URL carries no userinfo");
  require(to->text.find('#') == std::string::npos, "a resolved URL has no fragment");
  const Result<Url> again = parseUrl(to->text);
  require(again && again->text == to->text && again->host == to->host && again->port == to->port &&
              again->scheme == to->scheme,
          "a resolved URL parses back to itself");

  CredentialScope credentials(*base);
  credentials.follow(*to);
  if (credentials.allows()) {
    const bool sameOrigin = to->host == base->host && to->port == base->port;
    const bool subdomain =
        to->host.size() > base->host.size() && to->host.ends_with("." + base->host);
    require(sameOrigin || subdomain, "credentials go only to the same host or a subdomain");
    require(base->scheme != "https" || to->scheme == "https",
            "a chain that started on https never sends credentials over http");
  } else {
    credentials.follow(*base);
    require(!credentials.allows(), "credentials once dropped are never sent again");
  }
  const auto referer = refererFor(*base, *to);
  require(referer ? *referer == base->text : base->scheme == "https" && to->scheme == "http",
          "the Referer is the previous URL, except from https to http");
}

}  // namespace
}  // namespace dutylamp::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dutylamp::fuzz::checkLocation(dutylamp::fuzz::asText(data, size));
  return 0;
}
