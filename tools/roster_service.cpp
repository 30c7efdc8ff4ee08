// dutylamp-roster-service: a stand-in for the contact directory service, so
// the check can be tried and measured without one. It answers the roster
// request with a built-in sample, a generated roster or a file's bytes,
// behind Basic authentication configured like the check's own, over plain
// http or, given a certificate and its key, https.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "basic_auth.hpp"
#include "gzip_coding.hpp"
#include "sample_roster.hpp"
#include "service_http.hpp"
#include "tls_relay.hpp"

namespace dutylamp {
namespace {

constexpr std::string_view kRosterPath = "/readonly/contact/oncall_all";
constexpr std::string_view kUsage =
    "usage: dutylamp-roster-service [--bind ADDR] [--port N] [--entries N]\n"
    "                               [--stale-percent P] [--roster FILE] [--gzip]\n"
    "                               [--tls-certificate PEM --tls-key PEM]\n";

struct Options {
  std::string bind = "127.0.0.1";
  std::uint16_t port = 0;  // 0: an ephemeral port
  std::optional<std::size_t> entries;
  unsigned stalePercent = 10;
  bool stalePercentGiven = false;
  std::optional<std::string> rosterFile;
  bool gzip = false;
  // https with this certificate chain (the server's first) and its key.
  std::optional<std::string> tlsCertificate, tlsKey;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "dutylamp-roster-service: %s\n", message.c_str());
  std::exit(1);
}

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "dutylamp-roster-service: %s\n%.*s", message.c_str(),
               static_cast<int>(kUsage.size()), kUsage.data());
  std::exit(2);
}

template <class Number>
Number parseNumber(std::string_view option, std::string_view text, Number max) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) {
    usageError(std::string(option) + " needs a number up to " + std::to_string(max) + ", not '" +
               std::string(text) + "'");
  }
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--gzip") {
      options.gzip = true;
      continue;
    }
    if (option == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) usageError("unknown option or missing value: " + std::string(option));
    const std::string_view value = argv[++i];
    if (option == "--bind") {
      options.bind = value;
    } else if (option == "--port") {
      options.port = parseNumber<std::uint16_t>(option, value, 65535);
    } else if (option == "--entries") {
      // 50 million entries are some 10 GB, more than any test needs.
      options.entries = parseNumber<std::size_t>(option, value, 50'000'000);
    } else if (option == "--stale-percent") {
      options.stalePercent = parseNumber<unsigned>(option, value, 100);
      options.stalePercentGiven = true;
    } else if (option == "--roster") {
      options.rosterFile = value;
    } else if (option == "--tls-certificate") {
      options.tlsCertificate = value;
    } else if (option == "--tls-key") {
      options.tlsKey = value;
    } else {
      usageError("unknown option: " + std::string(option));
    }
  }
  if (options.entries && options.rosterFile)
    usageError("--entries and --roster exclude each other");
  if (options.stalePercentGiven && !options.entries) usageError("--stale-percent needs --entries");
  if (options.tlsCertificate.has_value() != options.tlsKey.has_value())
    usageError("--tls-certificate and --tls-key go together");
  return options;
}

// Basic authentication is on when DUTYLAMP_USER is set, with the password
// taken the way the check takes it: the file wins over the variable.
struct Credentials {
  std::string user, password;
};

// The whole content of the file at `path`, or std::nullopt when it cannot be
// opened or read.
std::optional<std::string> fileContent(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad() || content.fail()) return std::nullopt;
  return std::move(content).str();
}

std::optional<Credentials> credentialsFromEnvironment() {
  const char* user = std::getenv("DUTYLAMP_USER");
  if (user == nullptr) return std::nullopt;
  Credentials credentials{user, ""};
  if (const char* path = std::getenv("DUTYLAMP_PASSWORD_FILE")) {
    const std::optional<std::string> content = fileContent(path);
    if (!content) fail(std::string("cannot read DUTYLAMP_PASSWORD_FILE ") + path);
    credentials.password = withoutOneLineEnd(*content);
  } else if (const char* password = std::getenv("DUTYLAMP_PASSWORD")) {
    credentials.password = password;
  }
  return credentials;
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<const std::string> encoded(std::string body, bool gzip) {
  if (!gzip) return std::make_shared<const std::string>(std::move(body));
  std::optional<std::string> packed = gzipMember(body);
  if (!packed) fail("cannot gzip the roster");
  return std::make_shared<const std::string>(std::move(*packed));
}

// The answers of the directory service, as far as the check relies on them.
class RosterService {
 public:
  RosterService(const Options& options, std::optional<Credentials> credentials)
      : credentials_(std::move(credentials)), gzip_(options.gzip) {
    // Generated and file rosters are built once: large ones are served to
    // many clients, and their times are relative to the start of the service.
    if (options.entries) {
      prebuilt_ = encoded(makeRoster(*options.entries, options.stalePercent, unixNow()), gzip_);
    } else if (options.rosterFile) {
      std::optional<std::string> content = fileContent(*options.rosterFile);
      if (!content) fail("cannot read the roster file " + *options.rosterFile);
      prebuilt_ = encoded(std::move(*content), gzip_);
    }
  }

  [[nodiscard]] ServiceResponse answer(const ServiceRequest& request) const {
    if (credentials_ && !basicCredentialsMatch(request.header("Authorization"), credentials_->user,
                                               credentials_->password)) {
      return plain(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"roster\""}});
    }
    if (request.method != "GET" && request.method != "HEAD") {
      return plain(405, "Method Not Allowed", {{"Allow", "GET, HEAD"}});
    }
    if (pathOf(request.target) != kRosterPath) return plain(404, "Not Found", {});
    ServiceResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    if (gzip_) response.headers.emplace_back("Content-Encoding", "gzip");
    // The sample's times follow the clock, so it is made afresh each time.
    response.body = prebuilt_ ? prebuilt_ : encoded(makeSampleRoster(unixNow()), gzip_);
    return response;
  }

 private:
  static ServiceResponse plain(int code, std::string_view reason,
                               std::vector<std::pair<std::string, std::string>> headers) {
    ServiceResponse response;
    response.code = code;
    response.reason = reason;
    response.headers = std::move(headers);
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::make_shared<const std::string>(std::string(reason) + "\n");
    return response;
  }

  // The path of an origin-form or absolute-form target, without its query.
  static std::string_view pathOf(std::string_view target) {
    if (target.starts_with("http://")) {
      const std::size_t slash = target.find('/', 7);
      target = slash == std::string_view::npos ? "/" : target.substr(slash);
    }
    return target.substr(0, target.find('?'));
  }

  std::optional<Credentials> credentials_;
  bool gzip_;
  std::shared_ptr<const std::string> prebuilt_;
};

// A listening socket on `address` ("127.0.0.1", "::1", "0.0.0.0", ...).
int listenOn(const std::string& address, std::uint16_t port, std::string& shownAddress) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  if (address.find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) {
      usageError("--bind needs an IP address, not '" + address + "'");
    }
    length = sizeof(sockaddr_in);
    shownAddress = address;
  } else {
    family = AF_INET6;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) != 1) {
      usageError("--bind needs an IP address, not '" + address + "'");
    }
    length = sizeof(sockaddr_in6);
    shownAddress = "[" + address + "]";
  }
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(std::string("socket: ") + std::strerror(errno));
  const int on = 1;
  // A fixed port can be taken again at once after a restart.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
    fail("cannot bind " + shownAddress + ":" + std::to_string(port) + ": " + std::strerror(errno));
  }
  if (::listen(fd, SOMAXCONN) != 0) fail(std::string("listen: ") + std::strerror(errno));
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    fail(std::string("getsockname: ") + std::strerror(errno));
  }
  port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                 : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  shownAddress += ":" + std::to_string(port);
  return fd;
}

// The identity for https, or null for plain http.
std::unique_ptr<TlsIdentity> loadIdentity(const Options& options) {
  if (!options.tlsCertificate) return nullptr;
  const std::optional<std::string> certificate = fileContent(*options.tlsCertificate);
  if (!certificate) fail("cannot read the certificate file " + *options.tlsCertificate);
  const std::optional<std::string> key = fileContent(*options.tlsKey);
  if (!key) fail("cannot read the key file " + *options.tlsKey);
  std::string why;
  auto identity = TlsIdentity::fromPem(*certificate, *key, why);
  if (!identity) fail("cannot serve https with " + *options.tlsCertificate + ": " + why);
  return identity;
}

// One connection over TLS: the plain side is a socket pair whose other end
// the plain server serves on a thread of its own.
void serveOverTls(const TlsIdentity& identity, int client, const ServiceHandler& handler) {
  relayTls(
      identity, client,
      [&handler] {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
        try {
          std::thread(serveConnection, pair[0], std::cref(handler)).detach();
        } catch (const std::system_error&) {
          ::close(pair[0]);
          ::close(pair[1]);
          return -1;
        }
        return pair[1];
      },
      -1);
}

[[noreturn]] void acceptForever(int listener, const ServiceHandler& handler,
                                const TlsIdentity* identity) {
  while (true) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // Out of descriptors or memory: wait for connections to end rather
      // than spin on the same failure.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    try {
      if (identity != nullptr) {
        std::thread(serveOverTls, std::cref(*identity), client, std::cref(handler)).detach();
      } else {
        std::thread(serveConnection, client, std::cref(handler)).detach();
      }
    } catch (const std::system_error&) {
      ::close(client);  // no thread to spare: the client sees the connection close
    }
  }
}

}  // namespace
}  // namespace dutylamp

int main(int argc, char** argv) {
  using namespace dutylamp;
  const Options options = parseOptions(argc, argv);
  const RosterService service(options, credentialsFromEnvironment());
  const std::unique_ptr<TlsIdentity> identity = loadIdentity(options);
  const ServiceHandler handler = [&service](const ServiceRequest& request) {
    return service.answer(request);
  };

  // SIGTERM and SIGINT are blocked in every thread and taken by sigwait
  // below; the mask is set before any thread starts so all inherit it.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string shown;
  const int listener = listenOn(options.bind, options.port, shown);
  std::printf("listening on %s\n", shown.c_str());
  std::fflush(stdout);

  std::thread(acceptForever, listener, std::cref(handler), identity.get()).detach();
  int received = 0;
  sigwait(&stopSignals, &received);
  // Connections may be mid-response; the process ends them all at once.
  std::_Exit(0);
}
