// The relay: both sockets non-blocking, OpenSSL's wants turned into poll
// events, and one buffer each way, so that neither side can stall the other.
#include "tls_relay.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace dutylamp {
namespace {

// A handshake is a few round trips; a client that sends nothing for this
// long is not going to finish one.
constexpr auto kHandshakeLimit = std::chrono::seconds(10);

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

struct SslDeleter {
  void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
struct BioDeleter {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};

bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

std::unique_ptr<BIO, BioDeleter> memoryBio(std::string_view text) {
  return std::unique_ptr<BIO, BioDeleter>(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string openSslError(const char* what) {
  std::string why = what;
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    why += std::string(": ") + text;
  }
  ERR_clear_error();
  return why;
}

// What OpenSSL waits for after a call that did not finish, as poll events;
// 0 when the call failed for good.
short wantedEvents(SSL* ssl, int result) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return POLLIN;
    case SSL_ERROR_WANT_WRITE:
      return POLLOUT;
    default:
      ERR_clear_error();
      return 0;
  }
}

// Waits for `events` on `fd`, or for `stopFd`; false on a stop, an error or
// after `timeoutMs` (-1: no limit).
bool waitFor(int fd, short events, int stopFd, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  while (true) {
    const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && fds[1].revents == 0;
  }
}

bool handshake(SSL* ssl, int fd, int stopFd) {
  const auto deadline = std::chrono::steady_clock::now() + kHandshakeLimit;
  while (true) {
    const int result = SSL_accept(ssl);
    if (result == 1) return true;
    const short events = wantedEvents(ssl, result);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (events == 0 || left.count() <= 0 ||
        !waitFor(fd, events, stopFd, static_cast<int>(left.count()))) {
      return false;
    }
  }
}

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// Copies until both sides are done. Every round tries each step that has
// work; only a round without progress waits, on what the steps wait for.
void copyBothWays(SSL* ssl, int tlsFd, int plainFd, int stopFd) {
  std::string toPlain, toTls;  // read from one side, not yet written to the other
  bool clientOpen = true, plainOpen = true, plainShut = false;
  char buffer[16384];
  while (true) {
    bool progress = false;
    short tlsEvents = 0, plainEvents = 0;
    if (clientOpen && toPlain.empty()) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got > 0) {
        toPlain.assign(buffer, static_cast<std::size_t>(got));
        progress = true;
      } else if (const short events = wantedEvents(ssl, got); events != 0) {
        tlsEvents |= events;
      } else {
        clientOpen = false;  // a TLS close, or a client that just closed
        progress = true;
      }
    }
    if (!toPlain.empty()) {
      const ssize_t sent = ::send(plainFd, toPlain.data(), toPlain.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        toPlain.erase(0, static_cast<std::size_t>(sent));
        progress = true;
      } else if (sent < 0 && wouldBlock()) {
        plainEvents |= POLLOUT;
      } else {
        return;
      }
    }
    if (!clientOpen && toPlain.empty() && !plainShut) {
      ::shutdown(plainFd, SHUT_WR);
      plainShut = true;
      progress = true;
    }
    if (plainOpen && toTls.empty()) {
      const ssize_t got = ::recv(plainFd, buffer, sizeof buffer, 0);
      if (got > 0) {
        toTls.assign(buffer, static_cast<std::size_t>(got));
        progress = true;
      } else if (got < 0 && wouldBlock()) {
        plainEvents |= POLLIN;
      } else {
        plainOpen = false;
        progress = true;
      }
    }
    if (!toTls.empty()) {
      const int sent = SSL_write(ssl, toTls.data(), static_cast<int>(toTls.size()));
      if (sent > 0) {
        toTls.erase(0, static_cast<std::size_t>(sent));
        progress = true;
      } else if (const short events = wantedEvents(ssl, sent); events != 0) {
        tlsEvents |= events;
      } else {
        return;
      }
    }
    if (!plainOpen && toTls.empty()) {
      SSL_shutdown(ssl);  // a close_notify, not waited on: the connection ends here
      return;
    }
    if (progress) continue;
    pollfd fds[3] = {{tlsFd, tlsEvents, 0}, {plainFd, plainEvents, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, stopFd >= 0 ? 3 : 2, -1);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && stopFd >= 0 && fds[2].revents != 0) return;
  }
}

}  // namespace

std::unique_ptr<TlsIdentity> TlsIdentity::fromPem(std::string_view certificates,
                                                  std::string_view key, std::string& why) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) {
    why = openSslError("cannot create a TLS context");
    return nullptr;
  }
  std::unique_ptr<TlsIdentity> identity(new TlsIdentity(context));
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // A client that closes without a TLS close ends its connection as any other.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

  const auto chain = memoryBio(certificates);
  X509* leaf = chain ? PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr) : nullptr;
  if (leaf == nullptr) {
    why = openSslError("no PEM certificate");
    return nullptr;
  }
  const bool used = SSL_CTX_use_certificate(context, leaf) == 1;
  X509_free(leaf);
  if (!used) {
    why = openSslError("cannot use the certificate");
    return nullptr;
  }
  while (X509* next = PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr)) {
    if (SSL_CTX_add_extra_chain_cert(context, next) != 1) {  // takes `next` on success
      X509_free(next);
      why = openSslError("cannot use an intermediate certificate");
      return nullptr;
    }
  }
  ERR_clear_error();  // the end of the chain reads as an error

  const auto keyText = memoryBio(key);
  EVP_PKEY* privateKey =
      keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr) : nullptr;
  if (privateKey == nullptr) {
    why = openSslError("no PEM private key");
    return nullptr;
  }
  const bool keyUsed = SSL_CTX_use_PrivateKey(context, privateKey) == 1;
  EVP_PKEY_free(privateKey);
  if (!keyUsed || SSL_CTX_check_private_key(context) != 1) {
    why = openSslError("the private key does not match the certificate");
    return nullptr;
  }
  return identity;
}

TlsIdentity::~TlsIdentity() { SSL_CTX_free(context_); }

void relayTls(const TlsIdentity& identity, int tlsFd, const std::function<int()>& openPlain,
              int stopFd) noexcept {
  const OwnedFd tls(tlsFd);
  try {
    const std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(identity.context()));
    if (!ssl || !setNonBlocking(tlsFd) || SSL_set_fd(ssl.get(), tlsFd) != 1 ||
        !handshake(ssl.get(), tlsFd, stopFd)) {
      ERR_clear_error();
      return;
    }
    const OwnedFd plain(openPlain());
    if (plain.get() < 0 || !setNonBlocking(plain.get())) return;
    copyBothWays(ssl.get(), tlsFd, plain.get(), stopFd);
    ERR_clear_error();
  } catch (...) {
    // No thread for the plain side, or no memory: the client sees the end.
  }
}

}  // namespace dutylamp
