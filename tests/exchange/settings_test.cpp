// The deployment settings: host checks, the password sources, and that no
// error ever shows the password or the host value.
#include "dutylamp/exchange/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>

namespace dutylamp {
namespace {

TEST(CheckHost, AcceptsTheFourForms) {
  for (const char* host :
       {"contacts", "contacts.example.org", "contacts.example.org:8080", "my_host-1:1", "10.0.0.7",
        "10.0.0.7:65535", "[::1]", "[2001:db8::7]:443"}) {
    SCOPED_TRACE(host);
    const auto checked = checkHost(host);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(*checked, host);
  }
}

TEST(CheckHost, RefusesMalformedHostsNamingWhatIsWrong) {
  const struct {
    const char* host;
    const char* message;
  } kCases[] = {
      {"", "DUTYLAMP_HOST is empty"},
      {"contacts example", "DUTYLAMP_HOST must not contain white space"},
      {"contacts\t", "DUTYLAMP_HOST must not contain white space"},
      {"user:secret@contacts",
       "DUTYLAMP_HOST must not contain user information ('@'); set DUTYLAMP_USER instead"},
      {"http://contacts", "DUTYLAMP_HOST must be a host only, without a scheme or a path ('/')"},
      {"contacts/path", "DUTYLAMP_HOST must be a host only, without a scheme or a path ('/')"},
      {"contacts?x", "DUTYLAMP_HOST must be a host only, without a query ('?')"},
      {"contacts#x", "DUTYLAMP_HOST must be a host only, without a fragment ('#')"},
      {"contacts:", "DUTYLAMP_HOST has a bad port (a number 1 to 65535 after ':')"},
      {"contacts:0", "DUTYLAMP_HOST has a bad port (a number 1 to 65535 after ':')"},
      {"contacts:65536", "DUTYLAMP_HOST has a bad port (a number 1 to 65535 after ':')"},
      {"contacts:8o", "DUTYLAMP_HOST has a bad port (a number 1 to 65535 after ':')"},
      {"[::1]:", "DUTYLAMP_HOST has a bad port (a number 1 to 65535 after ':')"},
      {":80", "DUTYLAMP_HOST has no host name before the port"},
      {"::1",
       "DUTYLAMP_HOST has more than one ':'; write an IPv6 address as [address] or [address]:port"},
      {"[::g]", "DUTYLAMP_HOST holds a bad IPv6 address between '[' and ']'"},
      {"[fe80::1%eth0]", "DUTYLAMP_HOST holds a bad IPv6 address between '[' and ']'"},
      {"[::1", "DUTYLAMP_HOST has '[' without ']'"},
      {"[::1]x", "DUTYLAMP_HOST has text after the IPv6 address that is not ':port'"},
      {"10.0.0.256",
       "DUTYLAMP_HOST holds a bad IPv4 address (four numbers 0 to 255 joined by '.')"},
      {"10.0.0", "DUTYLAMP_HOST holds a bad IPv4 address (four numbers 0 to 255 joined by '.')"},
      {"cont%61cts", "DUTYLAMP_HOST holds a character that cannot be part of a host name"},
      {"contacts\x01", "DUTYLAMP_HOST must not contain control characters"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    const auto checked = checkHost(c.host);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.message);
  }
}

class LoadSettings : public ::testing::Test {
 protected:
  // A reader over in-memory files; a missing path fails as open(2) would.
  FileReader reader() {
    return [this](const std::string& path) -> Result<std::string> {
      ++reads_;
      const auto found = files_.find(path);
      if (found == files_.end())
        return Error{"cannot open '" + path + "': No such file or directory"};
      return found->second;
    };
  }
  std::map<std::string, std::string> files_;
  int reads_ = 0;
};

TEST_F(LoadSettings, BuildsTheEndpointAndTakesUserAndPassword) {
  const Environment environment(
      {{"DUTYLAMP_HOST", "[::1]:8080"}, {"DUTYLAMP_USER", "svc"}, {"DUTYLAMP_PASSWORD", "p w"}});
  const auto settings = loadSettings(environment, reader());
  ASSERT_TRUE(settings) << settings.error();
  EXPECT_EQ(settings->endpoint, "http://[::1]:8080/readonly/contact/oncall_all");
  EXPECT_EQ(settings->user, "svc");
  EXPECT_EQ(settings->password, "p w");
  EXPECT_EQ(reads_, 0);
}

TEST_F(LoadSettings, ThePasswordFileWinsAndLosesOneLineEnd) {
  const struct {
    const char* content;
    const char* password;
  } kCases[] = {
      {"secret", "secret"}, {"secret\n", "secret"}, {"secret\r\n", "secret"}, {"\n", ""}, {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    files_["/run/pw"] = c.content;
    const Environment environment({{"DUTYLAMP_HOST", "h"},
                                   {"DUTYLAMP_PASSWORD", "from-env"},
                                   {"DUTYLAMP_PASSWORD_FILE", "/run/pw"}});
    const auto settings = loadSettings(environment, reader());
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->password, c.password);
  }
}

TEST_F(LoadSettings, RefusesWhatBasicCredentialsCannotCarry) {
  using namespace std::string_literals;
  constexpr char kControls[] =
      " must not contain control characters (bytes 0x00 to 0x1f and 0x7f), which Basic "
      "credentials cannot carry";
  const std::string user = std::string("DUTYLAMP_USER") + kControls;
  const std::string password = std::string("DUTYLAMP_PASSWORD") + kControls;
  const std::string file =
      std::string("DUTYLAMP_PASSWORD_FILE") + kControls + "; only one final LF or CRLF is removed";
  const std::string colon =
      "DUTYLAMP_USER must not contain ':', which ends the user name in Basic credentials";
  const struct {
    const char* name;
    std::string user, password;       // DUTYLAMP_USER, DUTYLAMP_PASSWORD
    std::optional<std::string> file;  // DUTYLAMP_PASSWORD_FILE's content, when set
    std::string message;              // empty: accepted
  } kCases[] = {
      {"a colon in the user name", "svc:ops", "zz9secret", std::nullopt, colon},
      {"a colon and a control character", "svc:\r", "zz9secret", std::nullopt, colon},
      {"CR in the user name", "svc\r", "zz9secret", std::nullopt, user},
      {"LF in the user name", "svc\n", "zz9secret", std::nullopt, user},
      {"DEL in the user name", "svc\x7f", "zz9secret", std::nullopt, user},
      {"LF ending the password, where none is removed", "svc", "zz9secret\n", std::nullopt,
       password},
      {"a tab in the password", "svc", "zz9\tsecret", std::nullopt, password},
      {"US in the password", "svc", "zz9secret\x1f", std::nullopt, password},
      {"two line ends in the file", "svc", "", "zz9secret\n\n", file},
      {"a lone CR ending the file", "svc", "", "zz9secret\r", file},
      {"CR before CRLF in the file", "svc", "", "zz9secret\r\r\n", file},
      {"a NUL in the file", "svc", "", "zz9\0secret"s, file},
      {"the file is checked, not the password it replaces", "svc", "zz9\nsecret", "zz9secret", ""},
      {"UTF-8 and spaces in both, a colon in the password",
       "j\xc3\xbc"
       "rgen o",
       "zz9: s\xc3\xa9"
       "cret",
       std::nullopt, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Environment::Variables variables = {
        {"DUTYLAMP_HOST", "h"}, {"DUTYLAMP_USER", c.user}, {"DUTYLAMP_PASSWORD", c.password}};
    if (c.file) {
      files_["/run/pw"] = *c.file;
      variables.emplace("DUTYLAMP_PASSWORD_FILE", "/run/pw");
    }
    const auto settings = loadSettings(Environment(variables), reader());
    if (c.message.empty()) {
      EXPECT_TRUE(settings) << settings.error();
    } else {
      ASSERT_FALSE(settings);
      EXPECT_EQ(settings.error(), c.message);
      EXPECT_EQ(settings.error().find("zz9"), std::string::npos);
    }
  }
}

TEST_F(LoadSettings, FailuresNameTheSettingAndNeverTheSecrets) {
  const struct {
    const char* name;
    Environment environment;
    const char* message;
  } kCases[] = {
      {"no host", Environment(Environment::Variables{{"DUTYLAMP_PASSWORD", "hunter2"}}),
       "DUTYLAMP_HOST is not set; it names the roster host, such as contacts.example.org:8080"},
      {"userinfo in host",
       Environment(Environment::Variables{{"DUTYLAMP_HOST", "svc:hunter2@h"},
                                          {"DUTYLAMP_PASSWORD", "hunter2"}}),
       "DUTYLAMP_HOST must not contain user information ('@'); set DUTYLAMP_USER instead"},
      {"unreadable file",
       Environment(Environment::Variables{{"DUTYLAMP_HOST", "h"},
                                          {"DUTYLAMP_PASSWORD", "hunter2"},
                                          {"DUTYLAMP_PASSWORD_FILE", "/nope"}}),
       "DUTYLAMP_PASSWORD_FILE: cannot open '/nope': No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto settings = loadSettings(c.environment, reader());
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), c.message);
    EXPECT_EQ(settings.error().find("hunter2"), std::string::npos);
  }
}

TEST_F(LoadSettings, TakesATimeLimitOfWholeSecondsUpToADay) {
  const struct {
    const char* value;  // nullptr: unset
    long seconds;       // 0: no limit; -1: refused
  } kCases[] = {
      {nullptr, 0}, {"", 0},
      {"1", 1},     {"50", 50},
      {"050", 50},  {"86400", 86400},
      {"0", -1},    {"86401", -1},
      {"-5", -1},   {"+5", -1},
      {"5s", -1},   {" 5", -1},
      {"1.5", -1},  {"99999999999999999999999", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    Environment::Variables variables = {{"DUTYLAMP_HOST", "h"}};
    if (c.value != nullptr) variables.emplace("DUTYLAMP_TIMEOUT", c.value);
    const auto settings = loadSettings(Environment(variables), reader());
    if (c.seconds < 0) {
      ASSERT_FALSE(settings);
      EXPECT_EQ(settings.error(),
                "DUTYLAMP_TIMEOUT must be a whole number of seconds from 1 to 86400");
    } else {
      ASSERT_TRUE(settings) << settings.error();
      EXPECT_EQ(settings->timeLimit.value_or(std::chrono::seconds(0)).count(), c.seconds);
    }
  }
}

TEST_F(LoadSettings, TakesTheSchemeForTheEndpoint) {
  const struct {
    const char* value;     // nullptr: unset
    const char* endpoint;  // nullptr: refused
  } kCases[] = {
      {nullptr, "http://h:1/readonly/contact/oncall_all"},
      {"", "http://h:1/readonly/contact/oncall_all"},
      {"http", "http://h:1/readonly/contact/oncall_all"},
      {"https", "https://h:1/readonly/contact/oncall_all"},
      {"HTTPS", nullptr},
      {"https ", nullptr},
      {"https://", nullptr},
      {"ftp", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    Environment::Variables variables = {{"DUTYLAMP_HOST", "h:1"}};
    if (c.value != nullptr) variables.emplace("DUTYLAMP_SCHEME", c.value);
    const auto settings = loadSettings(Environment(variables), reader());
    if (c.endpoint == nullptr) {
      ASSERT_FALSE(settings);
      EXPECT_EQ(settings.error(), "DUTYLAMP_SCHEME must be http or https (unset or empty: http)");
    } else {
      ASSERT_TRUE(settings) << settings.error();
      EXPECT_EQ(settings->endpoint, c.endpoint);
    }
  }
}

TEST_F(LoadSettings, TrustsTheCaFileInsteadOfTheSystemStoreWhenOneIsNamed) {
  const std::string bundle = "# private CA\n-----BEGIN CERTIFICATE-----\nMIIB\n";
  files_["/etc/ca.pem"] = bundle;
  files_["/etc/key.pem"] = "-----BEGIN PRIVATE KEY-----\nMIIB\n";
  files_["/etc/empty.pem"] = "";
  files_["/etc/ops|key.pem"] = "";
  const auto withCaFile = [](const char* path) {
    return Environment(Environment::Variables{{"DUTYLAMP_HOST", "h"}, {"DUTYLAMP_CA_FILE", path}});
  };
  const FileReader noPasswordReads = [](const std::string& path) -> Result<std::string> {
    ADD_FAILURE() << "the password reader read " << path;
    return Error{"unexpected"};
  };

  for (const auto& system :
       {loadSettings(Environment(Environment::Variables{{"DUTYLAMP_HOST", "h"}}), reader(),
                     reader()),
        loadSettings(withCaFile(""), reader(), reader())}) {
    ASSERT_TRUE(system) << system.error();
    EXPECT_EQ(system->caBundle, "");
    EXPECT_EQ(system->caFile, "");
  }
  EXPECT_EQ(reads_, 0);

  const auto trusted = loadSettings(withCaFile("/etc/ca.pem"), noPasswordReads, reader());
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->caBundle, bundle);
  EXPECT_EQ(trusted->caFile, "/etc/ca.pem");

  const struct {
    const char* path;
    const char* message;
  } kRefused[] = {
      {"/nope.pem", "DUTYLAMP_CA_FILE: cannot open '/nope.pem': No such file or directory"},
      {"/etc/key.pem",
       "DUTYLAMP_CA_FILE: '/etc/key.pem' holds no PEM certificate (no -----BEGIN CERTIFICATE----- "
       "line)"},
      {"/etc/empty.pem",
       "DUTYLAMP_CA_FILE: '/etc/empty.pem' holds no PEM certificate (no -----BEGIN "
       "CERTIFICATE----- "
       "line)"},
      {"/etc/ops|key.pem",
       "DUTYLAMP_CA_FILE: '/etc/ops\\x7ckey.pem' holds no PEM certificate (no -----BEGIN "
       "CERTIFICATE----- line)"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.path);
    const auto settings = loadSettings(withCaFile(c.path), noPasswordReads, reader());
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), c.message);
  }
}

TEST(ReadPasswordFile, ReadsUpTo64KiB) {
  char path[] = "/tmp/dutylamp-password-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path, std::ios::binary) << std::string(kMaxPasswordFileSize, 'x');
  const auto atLimit = readPasswordFile(path);
  std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
  const auto over = readPasswordFile(path);
  ::unlink(path);
  ASSERT_TRUE(atLimit) << atLimit.error();
  EXPECT_EQ(atLimit->size(), 64u * 1024);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), std::string("cannot read '") + path + "': larger than 65536 bytes");
}

}  // namespace
}  // namespace dutylamp
