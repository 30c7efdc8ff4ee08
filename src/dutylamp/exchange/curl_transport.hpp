// The transport the check runs with: libcurl, which owns sockets, name
// resolution, TLS and the chunked framing. It never follows a redirect,
// reads the environment or decodes a body: those are the request chain's.
#pragma once

#include <memory>
#include <string>

#include "dutylamp/base/result.hpp"
#include "dutylamp/exchange/transport.hpp"

namespace dutylamp {

// The libcurl transport. One easy handle serves every request of the run,
// so kept-alive connections are reused along a redirect chain; it is reset
// before each request, so every follow-up that meets a connection the
// server had closed is resent once on a new one. An https server's
// certificate is always verified, chain and host name (among its subject
// alternative names only), against `caBundle` (PEM certificates, the only
// ones trusted) or, when that is empty, the system's CA store; a failed
// verification fails the request with the reason (see describeTlsFailure)
// and `trusted`, what whatIsTrusted says of it. Through a proxy's tunnel,
// a CONNECT answered with a status other than 2xx fails the request at the
// end of that answer's head, with "the proxy refused the tunnel:
// '<status>'", whatever body follows. Fails when libcurl cannot be initialised; options
// it refuses fail the request.
[[nodiscard]] Result<std::unique_ptr<Transport>> makeCurlTransport(std::string caBundle,
                                                                   std::string trusted);

}  // namespace dutylamp
