// The check on a host whose configuration is hostile: zone files that are
// empty, cut short, claim gigabytes or break their own format, and proxy,
// no-proxy and host settings that are garbage, huge or full of control
// bytes. The zone must fall back to UTC without a huge allocation, and the
// settings must neither crash the check nor leak into the request.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostile_fixture.hpp"
#include "support/loopback_only.hpp"

namespace dutylamp::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kBerlin[] = "/usr/share/zoneinfo/Europe/Berlin";

// The stale line for a@example.org, `minutes` old.
std::string staleLine(long minutes) {
  return "a@example.org has not updated the xmpp link within last " + std::to_string(minutes) +
         " minutes\n";
}

std::uint32_t countAt(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
void setCountAt(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Where the parts of a version 2+ zone file begin.
struct Layout {
  std::size_t secondHeader;
  std::size_t secondChars;  // the abbreviation table of the 64-bit block
  std::size_t footer;       // the footer's leading line feed
};

// Counts are at 20 + 4 * {isut, isstd, leap, time, type, char}.
std::size_t blockSize(const std::string& bytes, std::size_t header, std::size_t timeSize) {
  const auto count = [&](std::size_t i) {
    return std::size_t{countAt(bytes, header + 20 + 4 * i)};
  };
  return 44 + count(3) * (timeSize + 1) + count(4) * 6 + count(5) + count(2) * (timeSize + 4) +
         count(1) + count(0);
}
Layout layoutOf(const std::string& bytes) {
  Layout layout{};
  layout.secondHeader = blockSize(bytes, 0, 4);
  const std::size_t h = layout.secondHeader;
  layout.secondChars =
      h + 44 + countAt(bytes, h + 32) * std::size_t{9} + countAt(bytes, h + 36) * std::size_t{6};
  layout.footer = h + blockSize(bytes, h, 8);
  return layout;
}

// A version 2 zone file of `types` types, all named CEST at offsets of
// their own, none ever in effect (UTC by the footer): a CEST reading would
// try every one. The 32-bit block holds a single type, so 170,000 fit in
// the 1 MiB a zone file may take.
std::string manyCestTypes(std::uint32_t types) {
  const std::string cest("CEST\0", 5);
  const auto header = [&](std::uint32_t typeCount) {
    std::string bytes = "TZif2" + std::string(39, '\0');
    setCountAt(bytes, 20 + 4 * 4, typeCount);
    setCountAt(bytes, 20 + 4 * 5, static_cast<std::uint32_t>(cest.size()));
    return bytes;
  };
  const auto type = [](std::uint32_t offset) {
    std::string bytes(6, '\0');
    setCountAt(bytes, 0, offset);
    bytes[4] = 1;  // daylight saving time
    return bytes;
  };
  std::string bytes = header(1) + type(7200) + cest + header(types);
  for (std::uint32_t i = 0; i < types; ++i) bytes += type(7200 + i);
  return bytes + cest + "\nUTC0\n";
}

class HostileZone : public HostileRun {
 protected:
  void SetUp() override {
    std::ifstream file(kBerlin, std::ios::binary);
    berlin_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (berlin_.size() < 100 || berlin_[4] < '2') GTEST_SKIP() << kBerlin << " is needed (tzdata)";
    std::string pattern = (fs::temp_directory_path() / "dutylamp-hostile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Runs the check with TZ naming a file of `bytes`: TZ is joined under the
  // zoneinfo directories, so ".." climbs out of them to our folder.
  CheckOutcome runWithZone(const std::string& bytes) {
    std::ofstream(root_ / "zone", std::ios::binary) << bytes;
    server_.push({LoopbackServer::response(
        200, "OK", {}, "[" + rosterEntry("a@example.org", utcMinutesAgo(1500)) + "]")});
    return run({"TZ=../../../.." + (root_ / "zone").string()});
  }

  std::string berlin_;
  fs::path root_;
};

TEST_F(HostileZone, TheRealZoneReadsCestAsTwoHoursEast) {
  // The baseline the fallbacks below are told apart from.
  const CheckOutcome outcome = runWithZone(berlin_);
  EXPECT_EQ(outcome.out, staleLine(1620));
  EXPECT_EQ(outcome.exitStatus, 2);
}

TEST_F(HostileZone, BrokenFilesFallBackToUtcWithoutAHugeAllocation) {
  const Layout layout = layoutOf(berlin_);
  ASSERT_EQ(berlin_[layout.footer], '\n');
  std::vector<std::pair<std::string, std::string>> cases = {{"empty", ""}};
  for (const std::size_t header : {std::size_t{0}, layout.secondHeader}) {
    for (std::size_t count = 0; count < 6; ++count) {
      std::string bytes = berlin_;
      setCountAt(bytes, header + 20 + 4 * count, 0xffffffff);
      cases.emplace_back("count " + std::to_string(count) + " of the header at " +
                             std::to_string(header) + " claiming gigabytes",
                         bytes);
    }
  }
  std::string unterminated = berlin_;
  const std::size_t charsEnd = layout.secondChars + countAt(berlin_, layout.secondHeader + 40);
  for (std::size_t i = layout.secondChars; i < charsEnd; ++i) {
    if (unterminated[i] == '\0') unterminated[i] = 'X';
  }
  cases.emplace_back("unterminated abbreviations", unterminated);
  cases.emplace_back("malformed footer", berlin_.substr(0, layout.footer) + "\nCET-1CEST,M3.5.0\n");
  cases.emplace_back("footer without its end", berlin_.substr(0, berlin_.size() - 1));
  // A transition names its type in one byte: more than 256 types is no
  // zone, only a way to make every CEST reading costly.
  cases.emplace_back("170,000 types all named CEST", manyCestTypes(170'000));
  // Cuts at the edges of every part, and every 97th byte between.
  for (std::size_t cut : {std::size_t{4}, std::size_t{43}, std::size_t{44}, layout.secondHeader,
                          layout.secondHeader + 44, layout.footer, layout.footer + 1}) {
    cases.emplace_back("cut at " + std::to_string(cut), berlin_.substr(0, cut));
  }
  for (std::size_t cut = 1; cut < berlin_.size() && !kUnderValgrind; cut += 97) {
    cases.emplace_back("cut at " + std::to_string(cut), berlin_.substr(0, cut));
  }

  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const CheckOutcome outcome = runWithZone(bytes);
    EXPECT_EQ(outcome.out, staleLine(1500));
    EXPECT_EQ(outcome.exitStatus, 2);
    // A whole run takes some 10 MiB; an allocation sized by a hostile
    // count would take gigabytes. Under ThreadSanitizer, whose own memory
    // is measured too, a run measures some 66 MiB.
#if !defined(__SANITIZE_THREAD__)
    if (!kUnderValgrind) {
      EXPECT_LT(outcome.peakRssKib, 64 * 1024);
    }
#endif
  }
}

// Linux refuses to start a program with an environment string (NAME=value
// and its NUL) over 128 KiB (MAX_ARG_STRLEN): no scheduler can hand the
// check a longer value, so the longest possible stands for "very long".
std::string longest(std::string_view name, std::string_view prefix, char fill,
                    std::string_view suffix = {}) {
  constexpr std::size_t kMaxArgStrlen = 128 * 1024;
  std::string value(prefix);
  value.append(kMaxArgStrlen - 1 - (name.size() + 1) - prefix.size() - suffix.size(), fill);
  value.append(suffix);
  return value;
}

// Where the request went, as the servers saw it.
enum class Route { kDirect, kProxy, kNone };

class HostileSettings : public HostileRun {
 protected:
  // Runs with `extra` and an OK roster scripted at both servers; tells
  // which of them got the request.
  Route runAndRoute(const std::vector<std::string>& extra, CheckOutcome& outcome) {
    const std::size_t direct = server_.requests().size();
    const std::size_t proxied = proxy_.requests().size();
    server_.push({LoopbackServer::response(200, "OK", {}, "[]")});
    proxy_.push({LoopbackServer::response(200, "OK", {}, "[]")});
    outcome = runProcess(DUTYLAMP_BINARY, extra);
    const auto seen = [](const std::vector<RecordedRequest>& requests, std::size_t from) {
      for (std::size_t i = from; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].raw.find("X-Injected"), std::string::npos) << "a header was injected";
      }
      return requests.size() > from;
    };
    const bool toServer = seen(server_.requests(), direct);
    const bool toProxy = seen(proxy_.requests(), proxied);
    EXPECT_FALSE(toServer && toProxy);
    return toServer ? Route::kDirect : toProxy ? Route::kProxy : Route::kNone;
  }

  [[nodiscard]] std::vector<std::string> settings(const std::string& host) const {
    return {"DUTYLAMP_HOST=" + host, "DUTYLAMP_USER=svc",
            std::string("DUTYLAMP_PASSWORD=") + kHostilePassword};
  }

  LoopbackServer proxy_;
};

TEST_F(HostileSettings, GarbageProxiesAreIgnoredOrRefusedNeverObeyedBlindly) {
  const std::string proxyPort = std::to_string(proxy_.port());
  const std::string credentials = std::string(kProxyUser) + ":" + kProxySecret + "@";
  const struct {
    const char* name;
    std::string proxy;
    std::string noProxy;
    Route route;
    std::string out;  // the whole output, or a prefix ending in "..."
  } kCases[] = {
      {"control bytes only", "\x01\x02\x03\x7f", "", Route::kDirect, kOkLine},
      {"a scheme and nothing else", "http://", "", Route::kDirect, kOkLine},
      {"colons", "::::", "", Route::kDirect, kOkLine},
      {"an unclosed IPv6 bracket", "http://" + credentials + "[::1:" + proxyPort, "",
       Route::kDirect, kOkLine},
      {"a line break to inject a header",
       "http://" + credentials + "127.0.0.1:" + proxyPort + "\r\nX-Injected: 1", "", Route::kDirect,
       kOkLine},
      {"a tab inside the host", "http://" + credentials + "127.0.\t0.1:" + proxyPort, "",
       Route::kDirect, kOkLine},
      {"the longest garbage", longest("HTTP_PROXY", "", '\x05'), "", Route::kDirect, kOkLine},
      {"another scheme", "socks5://" + credentials + "127.0.0.1:" + proxyPort, "", Route::kNone,
       "UNKNOWN: GET " + endpoint() +
           ": the proxy scheme 'socks5' in HTTP_PROXY is not supported (only http)\n"},
      {"malformed no-proxy blocks do not match", "http://" + credentials + "127.0.0.1:" + proxyPort,
       "127.0.0.0/33, /8,::1/129,roster.localhost/24,1.2.3.4/x,[::1,127.0.0.1/-1,\x01/8",
       Route::kProxy, kOkLine},
      {"the longest no-proxy list", "http://" + credentials + "127.0.0.1:" + proxyPort,
       longest("NO_PROXY", "", ',', "roster.localhost"), Route::kDirect, kOkLine},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = {"HTTP_PROXY=" + c.proxy};
    if (!c.noProxy.empty()) environment.push_back("NO_PROXY=" + c.noProxy);
    for (const std::string& variable : settings(rosterHost())) environment.push_back(variable);
    CheckOutcome outcome;
    EXPECT_EQ(runAndRoute(environment, outcome), c.route);
    expectOneLine(outcome, c.out, {kHostilePassword, kProxySecret});
  }
}

TEST_F(HostileSettings, AProxyNameTooLongToLookUpFailsTheExchange) {
  // The proxy's name goes to the resolver, however long it is.
  if (const auto& why = notConfinedToLoopback()) {
    GTEST_SKIP() << "the proxy's name would be asked of the host's resolver: " << *why;
  }
  const std::string credentials = std::string(kProxyUser) + ":" + kProxySecret + "@";
  std::vector<std::string> environment = {
      "HTTP_PROXY=" + longest("HTTP_PROXY", "http://" + credentials, 'p', ":1")};
  for (const std::string& variable : settings(rosterHost())) environment.push_back(variable);
  CheckOutcome outcome;
  EXPECT_EQ(runAndRoute(environment, outcome), Route::kNone);
  expectOneLine(outcome, "UNKNOWN: ...", {kHostilePassword, kProxySecret});
}

TEST_F(HostileSettings, AHugeHostFailsTheExchangeAndABrokenOneIsNotQuoted) {
  // A well-formed name is the endpoint's, and the failure names the URL;
  // a refused setting is never quoted (it might hold a secret as userinfo).
  const std::string longName = longest("DUTYLAMP_HOST", "", 'h');
  const std::string longNameWithPort = longest("DUTYLAMP_HOST", "", 'h', ":80");
  const struct {
    const char* name;
    std::string host;
    std::string out;
    const char* hidden;
  } kCases[] = {
      {"the longest name", longName,
       "UNKNOWN: GET http://" + longName + kRosterPath + ": Too long host name...", "\x01"},
      {"the longest name with a port", longNameWithPort,
       "UNKNOWN: GET http://" + longNameWithPort + kRosterPath + ": Too long host name...", "\x01"},
      {"the longest run of control bytes", longest("DUTYLAMP_HOST", "", '\x01'),
       "UNKNOWN: DUTYLAMP_HOST must not contain control characters\n", "\x01"},
      {"a line break to inject a header", rosterHost() + "\r\nX-Injected: 1",
       "UNKNOWN: DUTYLAMP_HOST must not contain white space\n", "X-Injected"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CheckOutcome outcome;
    EXPECT_EQ(runAndRoute(settings(c.host), outcome), Route::kNone);
    expectOneLine(outcome, c.out, {kHostilePassword, c.hidden});
  }
}

}  // namespace
}  // namespace dutylamp::testing
