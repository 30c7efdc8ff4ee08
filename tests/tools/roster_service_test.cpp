// The sample service as the demo and the benchmarks start it: the line that
// tells them the port, Basic authentication from the check's variables,
// kept-alive connections, the three roster sources, gzip, https with given
// certificate files, and a clean stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dutylamp/base/unique_fd.hpp"
#include "sample_roster.hpp"
#include "support/check_process.hpp"
#include "support/raw_client.hpp"
#include "support/report_lines.hpp"
#include "support/test_certificates.hpp"

namespace dutylamp {
namespace {

using testing::CheckOutcome;
using testing::RawClient;

// The service running in the background for one test; stopped with SIGTERM
// when the test ends.
class RunningService {
 public:
  // Starts the service binary with exactly `environment` as its whole environment (nothing is
  // inherited from the test process) and with `arguments` after the program path. Standard output
  // goes to a pipe, and its first line gives the port. If spawning fails or the line lacks the
  // expected prefix, port_ stays 0, which every test checks before connecting.
  RunningService(const std::vector<std::string>& environment,
                 const std::vector<std::string>& arguments) {
    int pipe[2];
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on standard output
    // survives exec.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2 failed";
      return;
    }
    // The read end is owned for the object's whole lifetime, not just while the first line is
    // read.
    stdout_.reset(pipe[0]);
    UniqueFd writeEnd(pipe[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    std::vector<std::string> argv = {DUTYLAMP_ROSTER_SERVICE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The strings are copied into local vectors because posix_spawn needs non-const char pointers.
    std::vector<std::string> envp = environment;
    std::vector<char*> argvPointers, envpPointers;
    // These pointers point into argv and envp, so neither vector may grow or change until
    // posix_spawn returns.
    for (std::string& text : argv) argvPointers.push_back(text.data());
    for (std::string& text : envp) envpPointers.push_back(text.data());
    argvPointers.push_back(nullptr);
    envpPointers.push_back(nullptr);
    // posix_spawn reports failure through its return value, not errno.
    const int spawned = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr,
                                      argvPointers.data(), envpPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      // Reset to -1 so the destructor does not signal or wait on a process that never started.
      pid_ = -1;
      return;
    }
    // The parent must close its write end; otherwise the read below would never see end of file if
    // the service exits without writing a newline, and it would block forever.
    writeEnd.reset();
    // The first line is all the service ever writes to standard output.
    std::string line;
    char c = 0;
    while (line.size() < 100 && ::read(stdout_.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    firstLine_ = line;
    constexpr std::string_view kPrefix = "listening on 127.0.0.1:";
    if (line.starts_with(kPrefix))
      port_ = static_cast<std::uint16_t>(std::stoi(line.substr(kPrefix.size())));
  }
  ~RunningService() {
    // Skipped once stop() has run, because stop sets pid_ to -1; the exit status is discarded
    // here.
    if (pid_ > 0) static_cast<void>(stop());
  }
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::string& firstLine() const { return firstLine_; }

  // Sends SIGTERM and waits; the exit status, or -1 when a signal ended it.
  [[nodiscard]] int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Waits again if a signal interrupts waitpid, so the child is always reaped before pid_ is
    // cleared.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // Tests expect 0, which means the service caught SIGTERM and exited normally rather than being
    // killed by it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd stdout_;
  std::string firstLine_;
  std::uint16_t port_ = 0;
};

struct Response {
  std::string head, body;
};

// Reads one response framed by Content-Length, as the service always sends.
Response readResponse(RawClient& client) {
  Response response;
  // Reads up to and including the blank line, so the head ends with "\r\n\r\n".
  response.head = client.readThrough("\r\n\r\n");
  // The match is exact and case-sensitive, and it uses the first occurrence in the head.
  const std::size_t at = response.head.find("Content-Length: ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no Content-Length in " << response.head;
    return response;
  }
  // 16 is the length of "Content-Length: ". stoul stops at the "\r", so "Content-Length: 42\r\n"
  // reads exactly 42 body bytes. This leaves a kept-alive connection positioned at the next
  // response.
  response.body = client.read(std::stoul(response.head.substr(at + 16)));
  return response;
}

// Each line in `extraHeaders` must end in CRLF, because the final CRLF appended here closes the
// head.
std::string get(std::string_view path, std::string_view extraHeaders = "") {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(extraHeaders) + "\r\n";
}

std::string inflateGzip(const std::string& packed) {
  z_stream stream{};
  // A window size of 15 plus 16 tells zlib to expect and check a gzip wrapper, not a zlib one.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "inflateInit2 failed";
  // There is one inflate call into a 64 MiB buffer. A body that expands beyond that does not reach
  // Z_STREAM_END and yields the error text.
  std::string out(64 * 1024 * 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  // On failure it returns a message instead of bytes, so the comparison with the expected document
  // fails visibly.
  return status == Z_STREAM_END ? out : "not one whole gzip member";
}

class RosterServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so each test gets its own new directory.
    char pattern[] = "/tmp/dutylamp-service-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = directory_ + "/" + name;
    // Binary mode keeps "\r\n" as written, which the password test relies on.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string directory_;
};

// The only path the service answers with the roster; other paths get 404.
constexpr std::string_view kRosterPath = "/readonly/contact/oncall_all";
// demo:s3cret in Base64.
constexpr std::string_view kGoodAuthorization = "Authorization: Basic ZGVtbzpzM2NyZXQ=\r\n";

TEST_F(RosterServiceTest, AsksForTheCheckCredentialsOnAKeptAliveConnection) {
  // The password file wins over DUTYLAMP_PASSWORD, and loses its line end.
  const std::string passwordFile = writeFile("password", "s3cret\r\n");
  // DUTYLAMP_PASSWORD is set to a different value, so a 200 proves the file took precedence.
  RunningService service(
      {"DUTYLAMP_USER=demo", "DUTYLAMP_PASSWORD_FILE=" + passwordFile, "DUTYLAMP_PASSWORD=other"},
      {});
  ASSERT_NE(service.port(), 0) << service.firstLine();
  RawClient client(service.port());
  ASSERT_TRUE(client.connected());

  const struct {
    const char* name;
    std::string request;
    std::string statusLine;
  } kCases[] = {
      {"no credentials", get(kRosterPath), "HTTP/1.1 401 Unauthorized\r\n"},
      {"the variable's password",
       get(kRosterPath, "Authorization: Basic ZGVtbzpvdGhlcg==\r\n"),  // demo:other
       "HTTP/1.1 401 Unauthorized\r\n"},
      {"the file's password", get(kRosterPath, kGoodAuthorization), "HTTP/1.1 200 OK\r\n"},
      {"another path", get("/readonly/contact", kGoodAuthorization), "HTTP/1.1 404 Not Found\r\n"},
      {"again, same connection", get(kRosterPath, kGoodAuthorization), "HTTP/1.1 200 OK\r\n"},
  };
  // The cases run in order on one connection, and each response is read in full before the next
  // request is sent.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client.send(c.request));
    const Response response = readResponse(client);
    EXPECT_TRUE(response.head.starts_with(c.statusLine)) << response.head;
    // Even the 401 and 404 answers must leave the connection open for the next case.
    EXPECT_EQ(response.head.find("Connection: close"), std::string::npos);
    if (c.statusLine.find("401") != std::string::npos) {
      EXPECT_NE(response.head.find("\r\nWWW-Authenticate: Basic realm=\"roster\"\r\n"),
                std::string::npos);
    }
    if (c.statusLine.find("200") != std::string::npos) {
      EXPECT_NE(response.head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
      EXPECT_TRUE(response.body.starts_with("[\n  {\"email\": ")) << response.body;
    }
  }
  EXPECT_EQ(service.stop(), 0);
}

TEST_F(RosterServiceTest, ServesEachSourceVerbatimOrGzipCoded) {
  const std::string document =
      "[{\"email\":\"x@example.com\",\"last_active\":\"2026-01-01 00:00:00\"}]";
  const std::string rosterFile = writeFile("roster.json", document);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool gzip;
    bool generated;  // else the file's bytes
  } kCases[] = {
      {"file", {"--roster", rosterFile}, false, false},
      {"file, gzip", {"--gzip", "--roster", rosterFile}, true, false},
      {"generated", {"--entries", "300", "--stale-percent", "25"}, false, true},
      {"generated, gzip", {"--entries", "300", "--stale-percent", "25", "--gzip"}, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // No DUTYLAMP_USER: no authentication asked.
    const auto before = std::chrono::system_clock::now();
    // The service object is created and destroyed once per case, so each iteration stops its own
    // process with SIGTERM.
    RunningService service({}, c.arguments);
    // before and after bracket the startup, because the generated roster depends on the clock
    // reading taken then.
    const auto after = std::chrono::system_clock::now();
    ASSERT_NE(service.port(), 0) << service.firstLine();
    RawClient client(service.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(get(kRosterPath)));
    const Response response = readResponse(client);
    EXPECT_TRUE(response.head.starts_with("HTTP/1.1 200 OK\r\n")) << response.head;
    EXPECT_EQ(response.head.find("Content-Encoding: gzip") != std::string::npos, c.gzip);
    const std::string body = c.gzip ? inflateGzip(response.body) : response.body;

    if (!c.generated) {
      EXPECT_EQ(body, document);
      continue;
    }
    // A generated roster is the generator's, with the clock of the start.
    bool matched = false;
    using std::chrono::seconds;
    // Truncates to whole seconds and tries each one. For example, with before at 100.3 s and after
    // at 101.1 s, the loop tries 100 and then 101.
    const auto first = std::chrono::duration_cast<seconds>(before.time_since_epoch()).count();
    const auto last = std::chrono::duration_cast<seconds>(after.time_since_epoch()).count();
    for (auto now = first; now <= last && !matched; ++now)
      matched = body == makeRoster(300, 25, now);
    EXPECT_TRUE(matched);
  }
}

// The check itself is the client: over https it trusts only the test CA
// named in DUTYLAMP_CA_FILE, and verifies the name "localhost".
TEST_F(RosterServiceTest, ServesHttpsWithTheGivenCertificate) {
  // The certificate names only "localhost", which is why the check is pointed at localhost rather
  // than 127.0.0.1.
  const testing::TestCa ca("roster service test CA");
  const testing::TlsCredentials credentials = ca.issue({"localhost"});
  const std::string certificate = writeFile("service.pem", credentials.certificate);
  const std::string key = writeFile("service.key", credentials.key);
  const std::string caFile = writeFile("ca.pem", ca.certificatePem());
  const std::vector<std::string> credentialsVariables = {"DUTYLAMP_USER=demo",
                                                         "DUTYLAMP_PASSWORD=s3cret"};
  RunningService service(credentialsVariables,
                         {"--entries", "3", "--stale-percent", "0", "--tls-certificate",
                          certificate, "--tls-key", key});
  ASSERT_NE(service.port(), 0) << service.firstLine();
  std::vector<std::string> environment = credentialsVariables;
  environment.insert(environment.end(),
                     {"DUTYLAMP_SCHEME=https", "DUTYLAMP_CA_FILE=" + caFile,
                      "DUTYLAMP_HOST=localhost:" + std::to_string(service.port())});
  // The check binary acts as the https client, so an OK line proves the handshake, the name check
  // and authentication.
  const CheckOutcome outcome = testing::runProcess(DUTYLAMP_BINARY, environment);
  EXPECT_EQ(outcome.out, testing::kOkLine);
  EXPECT_EQ(outcome.exitStatus, 0);

  // Plain http to the https port is not answered as http.
  RawClient client(service.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(get(kRosterPath)));
  // The service gets bytes that are not TLS, so whatever it sends back, if anything, must not look
  // like an http response.
  EXPECT_FALSE(client.readToEnd().starts_with("HTTP/1.1 ")) << "served plain http";
  EXPECT_EQ(service.stop(), 0);
}

TEST_F(RosterServiceTest, RefusesCertificateFilesItCannotServeWith) {
  const testing::TestCa ca("roster service test CA");
  // certificate and otherKey come from two separate issues, so the key in other.key does not
  // belong to this certificate.
  const std::string certificate = writeFile("service.pem", ca.issue({"localhost"}).certificate);
  const std::string otherKey = writeFile("other.key", ca.issue({"localhost"}).key);
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kCases[] = {
      {{"--tls-certificate", certificate, "--tls-key", directory_ + "/missing.key"},
       "cannot read the key file " + directory_ + "/missing.key"},
      {{"--tls-certificate", otherKey, "--tls-key", otherKey},
       "cannot serve https with " + otherKey + ": no PEM certificate"},
      {{"--tls-certificate", certificate, "--tls-key", otherKey},
       "cannot serve https with " + certificate +
           ": the private key does not match the certificate"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const CheckOutcome outcome = testing::runProcess(DUTYLAMP_ROSTER_SERVICE, {}, c.arguments);
    // Exit status 1 marks files that cannot be used; the option errors below exit with 2.
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
}

// Each bad option must exit with 2, print nothing on standard output, and give both its own
// message and the usage line on standard error.
TEST(RosterServiceOptionsTest, RefusesBadOptionsWithUsage) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } kCases[] = {
      {{"--stale-percent", "101", "--entries", "5"}, "--stale-percent needs a number up to 100"},
      {{"--entries", "5", "--roster", "x.json"}, "--entries and --roster exclude each other"},
      {{"--stale-percent", "5"}, "--stale-percent needs --entries"},
      {{"--port", "65536"}, "--port needs a number up to 65535"},
      {{"--bind", "localhost"}, "--bind needs an IP address"},
      {{"--port"}, "missing value: --port"},
      {{"--verbose", "1"}, "unknown option: --verbose"},
      {{"--tls-certificate", "service.pem"}, "--tls-certificate and --tls-key go together"},
      {{"--tls-key", "service.key"}, "--tls-certificate and --tls-key go together"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const CheckOutcome outcome = testing::runProcess(DUTYLAMP_ROSTER_SERVICE, {}, c.arguments);
    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("usage: dutylamp-roster-service"), std::string::npos);
  }
}

}  // namespace
}  // namespace dutylamp
