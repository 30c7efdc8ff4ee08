// What the check adds to libcurl's TLS, reaching into OpenSSL beneath it: a
// server certificate must name its host among its subject alternative
// names, and a failed handshake keeps OpenSSL's reason, which libcurl hands
// on as text only, so that the report can say what it means.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace dutylamp {

// What the checks found during one transfer's handshakes.
struct TlsFindings {
  // The server's chain verified, but its certificate lists no DNS name and
  // no IP address among its subject alternative names.
  bool noAlternativeName = false;
  // The handshake failed on OpenSSL's "wrong version number": most likely
  // the first bytes from the server were no TLS record at all.
  bool wrongVersionNumber = false;
};

// libcurl's CURLOPT_SSL_CTX_FUNCTION, with a TlsFindings as its data: sets
// up the checks on the SSL_CTX of each new connection before its
// handshake, and they report to that TlsFindings. libcurl checks the host
// against the alternative names when the certificate has any and else
// against its common name; a certificate without them is refused here
// instead, its chain verified first, so the common name is never taken for
// the host. Fails, and so fails the transfer, only when OpenSSL has no
// memory to hold the findings' place.
CURLcode addTlsChecks(CURL* handle, void* sslContext, void* findings) noexcept;

// libcurl's description `cause` of a transfer that failed with `code`, as
// the report gives it. A refused certificate's, and a CA bundle's that
// does not parse, names what was `trusted` (see whatIsTrusted), after
// libcurl's reason or, for a certificate
// without alternative names, after "SSL: the certificate names no subject
// alternative name; the host must be one of them, its common name does not
// count"; a wrong version number gets "(the server does not speak TLS on
// this port)". Every other cause comes back as it is.
[[nodiscard]] std::string describeTlsFailure(CURLcode code, std::string cause,
                                             const TlsFindings& findings, std::string_view trusted);

}  // namespace dutylamp
