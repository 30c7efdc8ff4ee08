// Serving https in front of a plain HTTP server: the TLS side of one
// accepted connection is relayed, decrypted, to a plain socket, so that the
// sample service and the test servers answer over TLS unchanged.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct ssl_ctx_st;

namespace dutylamp {

// A server's certificate chain and private key, ready for handshakes.
class TlsIdentity {
 public:
  // From PEM text: `certificates` holds the server's certificate first,
  // then any intermediates; `key` its private key. Null, with `why` set,
  // when either does not parse or the key does not match the certificate.
  [[nodiscard]] static std::unique_ptr<TlsIdentity> fromPem(std::string_view certificates,
                                                            std::string_view key, std::string& why);
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  [[nodiscard]] ssl_ctx_st* context() const { return context_; }

 private:
  explicit TlsIdentity(ssl_ctx_st* context) : context_(context) {}
  ssl_ctx_st* context_;
};

// Serves the accepted socket `tlsFd` (owned: closed on return) over TLS 1.2
// or later with `identity`. Once the handshake is done it calls
// `openPlain` for the plain side (an owned socket; -1 ends the connection)
// and copies bytes both ways until both sides are done: the client's end
// becomes a half-close of the plain side, the plain side's end a TLS close
// and the end of the connection. Returns then, when the handshake fails (a
// client that does not trust the certificate ends it) or takes more than
// ten seconds, when either side fails, or as soon as `stopFd`, when not -1,
// turns readable. Never throws.
void relayTls(const TlsIdentity& identity, int tlsFd, const std::function<int()>& openPlain,
              int stopFd) noexcept;

}  // namespace dutylamp
