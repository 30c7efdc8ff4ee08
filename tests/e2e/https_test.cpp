// The check over https as the scheduler runs it: the real binary against a
// TLS loopback server whose CA, server, wrong-name and expired certificates
// are made when the test runs. A run trusts DUTYLAMP_CA_FILE or the
// system's store, and nothing else; every failed verification is one
// UNKNOWN line that says why, and the server behind TLS never sees a
// request then.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dutylamp/base/unique_fd.hpp"
#include "support/check_process.hpp"
#include "support/loopback_listener.hpp"
#include "support/loopback_only.hpp"
#include "support/loopback_server.hpp"
#include "support/report_lines.hpp"
#include "support/test_certificates.hpp"
#include "support/tls_loopback_server.hpp"
#include "support/tunnel_proxy.hpp"
#include "under_valgrind.hpp"

namespace dutylamp::testing {
namespace {

constexpr char kPassword[] = "hunter2-secret";
// "svc:hunter2-secret"
constexpr char kBasic[] = "Basic c3ZjOmh1bnRlcjItc2VjcmV0";
constexpr char kPath[] = "/readonly/contact/oncall_all";
// Year 0001 ages past the 64-bit nanosecond range: the same minutes in every zone.
constexpr char kAncientEntry[] =
    R"([{"email":"a@example.org","last_active":"0001-01-01 00:00:00","oncall_active":true}])";
constexpr char kStaleLine[] =
    "a@example.org has not updated the xmpp link within last 153722867 minutes\n";

std::string ok(std::string_view body) { return LoopbackServer::response(200, "OK", {}, body); }
std::string redirect(const std::string& location) {
  return LoopbackServer::response(302, "Found", {{"Location", location}}, "");
}

// A folder of its own for the files a test writes, removed with it.
class Folder {
 public:
  Folder() {
    char name[] = "/tmp/dutylamp-https-XXXXXX";
    if (::mkdtemp(name) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = name;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Writes `content` to the file `name` in this folder; its path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string path = path_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class HttpsRun : public ::testing::Test {
 protected:
  // The roster service as "roster.localhost", which libcurl resolves to
  // loopback itself, with a certificate for it and one of its subdomains.
  std::string rosterHost() const { return "roster.localhost:" + std::to_string(server_.port()); }
  std::string endpoint() const { return "https://" + rosterHost() + kPath; }

  // Runs the check over https trusting `caFile` ("" for none), with `extra`
  // before the base settings (the first entry of a name counts).
  CheckOutcome run(const std::string& caFile, const std::vector<std::string>& extra = {},
                   const std::string& host = "") const {
    std::vector<std::string> environment = extra;
    environment.insert(
        environment.end(),
        {"DUTYLAMP_SCHEME=https", "DUTYLAMP_HOST=" + (host.empty() ? rosterHost() : host),
         "DUTYLAMP_USER=svc", std::string("DUTYLAMP_PASSWORD=") + kPassword});
    if (!caFile.empty()) environment.push_back("DUTYLAMP_CA_FILE=" + caFile);
    CheckOutcome outcome = runProcess(DUTYLAMP_BINARY, environment);
    EXPECT_FALSE(outcome.signaled);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.find("hunter2"), std::string::npos) << outcome.out;
    return outcome;
  }

  const TestCa ca_{"dutylamp test CA"};
  const TestCa stranger_{"a CA the check does not trust"};
  const Folder folder_;
  const std::string caFile_ = folder_.write("ca.pem", ca_.certificatePem());
  TlsLoopbackServer server_{ca_.issue({"roster.localhost", "eu.roster.localhost"})};
};

TEST_F(HttpsRun, ReportsOkAndCriticalOverAVerifiedConnection) {
  const struct {
    const char* name;
    std::string body;
    std::string out;
    int status;
  } kCases[] = {
      {"empty roster", "[]", kOkLine, 0},
      {"one stale entry", kAncientEntry, kStaleLine, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.plain().push({ok(c.body)});
    const CheckOutcome outcome = run(caFile_);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exitStatus, c.status);
  }
  const auto requests = server_.plain().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine, std::string("GET ") + kPath + " HTTP/1.1");
  EXPECT_EQ(requests[0].header("Host"), rosterHost());
  EXPECT_EQ(requests[0].header("Authorization"), kBasic);
}

TEST_F(HttpsRun, QuotesTheHttpsEndpointInTheStatusLine) {
  server_.plain().push({LoopbackServer::response(404, "Not Found", {}, "")});
  const CheckOutcome outcome = run(caFile_);
  EXPECT_EQ(outcome.out, unableToFetchLine(endpoint(), "404 Not Found"));
  EXPECT_EQ(outcome.exitStatus, 3);
}

// What a refused certificate's line says was trusted.
std::string trusting(const std::string& caFile) {
  return caFile.empty() ? " (trusting the system's CA store)"
                        : " (trusting DUTYLAMP_CA_FILE '" + caFile + "')";
}

constexpr char kUntrustedIssuer[] =
    "SSL certificate problem: unable to get local issuer certificate";
constexpr char kNoAlternativeName[] =
    "SSL: the certificate names no subject alternative name; the host must be one of them, its "
    "common name does not count";

TEST_F(HttpsRun, RefusesCertificatesItCannotVerifyAndSaysWhatItTrusted) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over refused certificates alone";
  const std::string strangerFile = folder_.write("stranger.pem", stranger_.certificatePem());
  // A path is shown quoted: its bytes cannot end the line or the quotes.
  const std::string forgingFile =
      folder_.write("ca.pem'\nOK: all fine", stranger_.certificatePem());
  // It looks like a bundle, so it is read; only the TLS library parses it.
  const std::string brokenFile =
      folder_.write("broken.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
  const struct {
    const char* name;
    TlsCredentials credentials;
    std::string caFile;
    std::string cause;  // without what was trusted
    std::string hostName = "roster.localhost";
    std::string trusted = trusting(caFile);
  } kCases[] = {
      {"an issuer the CA file does not hold", stranger_.issue({"roster.localhost"}), caFile_,
       kUntrustedIssuer},
      {"a CA file of another CA", ca_.issue({"roster.localhost"}), strangerFile, kUntrustedIssuer},
      {"a private CA the system's store does not hold", ca_.issue({"roster.localhost"}), "",
       kUntrustedIssuer},
      {"a CA file of another CA, at a path with a quote and a line feed",
       ca_.issue({"roster.localhost"}), forgingFile, kUntrustedIssuer, "roster.localhost",
       " (trusting DUTYLAMP_CA_FILE '" + folder_.path() + "/ca.pem\\'\\nOK: all fine')"},
      {"a CA file whose certificate does not parse", ca_.issue({"roster.localhost"}), brokenFile,
       "error importing CA certificate blob"},
      {"another name", ca_.issue({"other.localhost", "localhost"}), caFile_,
       "SSL: no alternative certificate subject name matches target host name "
       "'roster.localhost'"},
      {"expired", ca_.issue({"roster.localhost"}, TestCa::Validity::kExpired), caFile_,
       "SSL certificate problem: certificate has expired"},
      // The host is looked for among the subject alternative names only,
      // whatever the common name holds.
      {"the host as its common name, no alternative names",
       ca_.issueForCommonName("roster.localhost"), caFile_, kNoAlternativeName},
      {"the address as its common name, no alternative names", ca_.issueForCommonName("127.0.0.1"),
       caFile_, kNoAlternativeName, "127.0.0.1"},
      {"a common name with a line feed, no alternative names",
       ca_.issueForCommonName("roster\nOK: all fine"), caFile_, kNoAlternativeName},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TlsLoopbackServer server(c.credentials);
    server.plain().push({ok("[]")});
    const std::string host = c.hostName + ":" + std::to_string(server.port());
    const CheckOutcome outcome = run(c.caFile, {}, host);
    EXPECT_EQ(outcome.out,
              "UNKNOWN: GET https://" + host + kPath + ": " + c.cause + c.trusted + "\n");
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_TRUE(server.plain().requests().empty()) << "a request went over an unverified link";
  }
}

// A plain http server's port, answering whatever arrives first with a 400
// and closing, as such a server answers the first bytes of a handshake.
class PlainHttpPort {
 public:
  PlainHttpPort() : thread_([this] { serve(); }) {}
  ~PlainHttpPort() {
    listener_.stop();
    thread_.join();
  }
  PlainHttpPort(const PlainHttpPort&) = delete;
  PlainHttpPort& operator=(const PlainHttpPort&) = delete;

  [[nodiscard]] std::uint16_t port() const { return listener_.port(); }

 private:
  // Waits until `fd` is readable; false once the listener stops.
  bool readable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {listener_.stopFd(), POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    return fds[1].revents == 0;
  }

  void serve() const {
    while (readable(listener_.socket())) {
      const UniqueFd client(::accept4(listener_.socket(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid() || !readable(client.get())) continue;
      char handshake[4096];
      if (::recv(client.get(), handshake, sizeof handshake, 0) <= 0) continue;
      constexpr std::string_view kRefusal =
          "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      static_cast<void>(::send(client.get(), kRefusal.data(), kRefusal.size(), MSG_NOSIGNAL));
      ::shutdown(client.get(), SHUT_WR);
      while (readable(client.get()) && ::recv(client.get(), handshake, sizeof handshake, 0) > 0) {
      }
    }
  }

  const LoopbackListener listener_{"PlainHttpPort"};
  std::thread thread_;
};

TEST_F(HttpsRun, SaysWhatAHandshakeWithAPlainHttpPortMostLikelyMeans) {
  const PlainHttpPort plain;
  const std::string host = "roster.localhost:" + std::to_string(plain.port());
  const CheckOutcome outcome = run(caFile_, {}, host);
  // libcurl names the TLS library as it runs, patch level included.
  const std::string library = "OpenSSL/" + std::to_string(OPENSSL_version_major()) + "." +
                              std::to_string(OPENSSL_version_minor()) + "." +
                              std::to_string(OPENSSL_version_patch());
  EXPECT_EQ(outcome.out, "UNKNOWN: GET https://" + host + kPath + ": " + library +
                             ": error:0A00010B:SSL routines::wrong version number (the server "
                             "does not speak TLS on this port)\n");
  EXPECT_EQ(outcome.exitStatus, 3);
}

TEST_F(HttpsRun, RefusesAnUnreadableCaFileBeforeAnyRequest) {
  if (kUnderValgrind) GTEST_SKIP() << "a table over refused CA files alone";
  const std::string fifo = folder_.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string key = folder_.write("key.pem", ca_.issue({"roster.localhost"}).key);
  const struct {
    const char* name;
    std::string path;
    std::string out;
  } kCases[] = {
      {"missing", folder_.path() + "/missing.pem",
       "UNKNOWN: DUTYLAMP_CA_FILE: cannot open '" + folder_.path() +
           "/missing.pem': No such file or directory\n"},
      {"a FIFO", fifo,
       "UNKNOWN: DUTYLAMP_CA_FILE: cannot read '" + fifo + "': a FIFO, not a regular file\n"},
      {"a directory", folder_.path(),
       "UNKNOWN: DUTYLAMP_CA_FILE: cannot read '" + folder_.path() +
           "': a directory, not a regular file\n"},
      {"a key, no certificate", key,
       "UNKNOWN: DUTYLAMP_CA_FILE: '" + key +
           "' holds no PEM certificate (no -----BEGIN CERTIFICATE----- line)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const CheckOutcome outcome = run(c.path);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.exitStatus, 3);
  }
  EXPECT_TRUE(server_.plain().requests().empty());
}

TEST_F(HttpsRun, RefusesOtherSchemesByName) {
  if (kUnderValgrind) GTEST_SKIP() << "a refused setting alone";
  const CheckOutcome outcome = run(caFile_, {"DUTYLAMP_SCHEME=HTTPS"});
  EXPECT_EQ(outcome.out, "UNKNOWN: DUTYLAMP_SCHEME must be http or https (unset or empty: http)\n");
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_TRUE(server_.plain().requests().empty());
}

// The system's store is the CA folder libcurl was built with; here a
// folder holding only the test CA is mounted over it, in the mount
// namespace of this test alone.
TEST_F(HttpsRun, TrustsTheSystemStoreUnlessACaFileIsNamed) {
  if (const auto& why = notConfinedToLoopback()) {
    GTEST_SKIP() << "no private mount namespace to replace the system's CA store in: " << *why;
  }
  const char* const kStore = "/etc/ssl/certs";
  if (!std::filesystem::is_directory(kStore)) GTEST_SKIP() << kStore << " is not there";
  const Folder store;
  store.write("ca-certificates.crt", ca_.certificatePem());
  store.write(ca_.hashedFileName(), ca_.certificatePem());
  ASSERT_EQ(::mount(store.path().c_str(), kStore, nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  server_.plain().push({ok("[]")});
  const CheckOutcome trusted = run("");
  // A CA file replaces the store: with the stranger's alone, the server's
  // certificate has no trusted issuer although the store holds it.
  const std::string strangerFile = folder_.write("stranger.pem", stranger_.certificatePem());
  const CheckOutcome instead = run(strangerFile);
  ASSERT_EQ(::umount2(kStore, MNT_DETACH), 0) << std::strerror(errno);

  EXPECT_EQ(trusted.out, kOkLine);
  EXPECT_EQ(instead.out,
            "UNKNOWN: GET " + endpoint() + ": " + kUntrustedIssuer + trusting(strangerFile) + "\n");
  EXPECT_EQ(server_.plain().requests().size(), 1u);
}

TEST_F(HttpsRun, NeverSendsTheCredentialsOverHttpOnceTheChainBeganOnHttps) {
  // roster.localhost:P -> eu.roster.localhost:P over https (a subdomain:
  // keeps them) -> plain.eu.roster.localhost:Q over http (a subdomain again,
  // which would keep them, but plain http: drops them, and the Referer) ->
  // 200.
  LoopbackServer plainHost;
  const std::string eu = "eu.roster.localhost:" + std::to_string(server_.port());
  const std::string euPlain = "plain.eu.roster.localhost:" + std::to_string(plainHost.port());
  server_.plain().push({redirect("https://" + eu + "/next")});
  server_.plain().push({redirect("http://" + euPlain + "/plain")});
  plainHost.push({ok(kAncientEntry)});
  const CheckOutcome outcome = run(caFile_);
  EXPECT_EQ(outcome.out, kStaleLine);
  EXPECT_EQ(outcome.exitStatus, 2);

  const auto secure = server_.plain().requests();
  ASSERT_EQ(secure.size(), 2u);
  EXPECT_EQ(secure[1].header("Host"), eu);
  EXPECT_EQ(secure[1].header("Authorization"), kBasic);
  EXPECT_EQ(secure[1].header("Referer"), endpoint());
  const auto plain = plainHost.requests();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].requestLine, "GET /plain HTTP/1.1");
  EXPECT_EQ(plain[0].header("Host"), euPlain);
  EXPECT_EQ(plain[0].header("Authorization"), "");
  EXPECT_EQ(plain[0].header("Referer"), "");
}

TEST_F(HttpsRun, TunnelsThroughTheHttpsProxyWithItsCredentialsOnly) {
  if (kUnderValgrind) GTEST_SKIP() << "proxy choice alone, checked by the unit tests";
  TunnelProxy proxy(server_.port());
  const std::string withCredentials = "http://pu:proxy-secret@" + proxy.hostPort();
  const struct {
    const char* name;
    std::vector<std::string> environment;
    bool viaProxy;
  } kCases[] = {
      {"HTTPS_PROXY", {"HTTPS_PROXY=" + withCredentials}, true},
      {"https_proxy", {"https_proxy=" + withCredentials}, true},
      {"HTTPS_PROXY before https_proxy",
       {"HTTPS_PROXY=" + withCredentials, "https_proxy=http://127.0.0.1:1"},
       true},
      {"HTTP_PROXY is for http", {"HTTP_PROXY=" + withCredentials}, false},
      {"NO_PROXY", {"HTTPS_PROXY=" + withCredentials, "NO_PROXY=.localhost"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::size_t tunnels = proxy.requests().size();
    server_.plain().push({ok("[]")});
    const CheckOutcome outcome = run(caFile_, c.environment);
    EXPECT_EQ(outcome.out, kOkLine);
    const auto connects = proxy.requests();
    ASSERT_EQ(connects.size(), tunnels + (c.viaProxy ? 1 : 0));
    const auto arrived = server_.plain().requests();
    ASSERT_FALSE(arrived.empty());
    const RecordedRequest& request = arrived.back();
    EXPECT_EQ(request.requestLine, std::string("GET ") + kPath + " HTTP/1.1");
    EXPECT_EQ(request.header("Authorization"), kBasic);
    EXPECT_EQ(request.header("Proxy-Authorization"), "");
    if (!c.viaProxy) continue;
    EXPECT_EQ(connects.back().requestLine, "CONNECT " + rosterHost() + " HTTP/1.1");
    // "pu:proxy-secret"
    EXPECT_EQ(connects.back().header("Proxy-Authorization"), "Basic cHU6cHJveHktc2VjcmV0");
    EXPECT_EQ(connects.back().header("Authorization"), "");
  }

  // A follow-up to the same host goes through the tunnel already open:
  // no second CONNECT, so no answer to one, and its head is the response's.
  const std::size_t tunnels = proxy.requests().size();
  server_.plain().push({redirect("/next")});
  server_.plain().push({ok(kAncientEntry)});
  const CheckOutcome reused = run(caFile_, {"HTTPS_PROXY=" + withCredentials});
  EXPECT_EQ(reused.out, kStaleLine);
  EXPECT_EQ(proxy.requests().size(), tunnels + 1);
  const auto hops = server_.plain().requests();
  ASSERT_GE(hops.size(), 2u);
  EXPECT_EQ(hops.back().requestLine, "GET /next HTTP/1.1");
  EXPECT_EQ(hops.back().connection, hops[hops.size() - 2].connection);

  const CheckOutcome refused =
      run(caFile_, {"REQUEST_METHOD=GET", "HTTPS_PROXY=" + withCredentials});
  EXPECT_EQ(refused.out, "UNKNOWN: GET " + endpoint() +
                             ": HTTPS_PROXY is not used in a CGI environment (REQUEST_METHOD is "
                             "set); refusing the request\n");
  EXPECT_EQ(refused.exitStatus, 3);
}

}  // namespace
}  // namespace dutylamp::testing
