// Decoding the roster document: fields by key (letter case folded), kinds,
// nulls, repeated keys, where decoded texts live, which error is reported,
// and the stage entry that ends the run.
#include "dutylamp/roster/roster.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <random>
#include <string>

namespace dutylamp {
namespace {

using namespace std::string_literals;

// Records view into the body, so the fixture keeps every body it decoded
// alive until the test ends.
class DecodeRosterTest : public ::testing::Test {
 protected:
  // Decodes `body`, which must be a roster; fails the test otherwise.
  const Roster& decodeOk(std::string body) {
    const std::string& kept = bodies_.emplace_back(std::move(body));
    auto decoded = decodeRoster(kept);
    Roster& roster = rosters_.emplace_back();
    if (!decoded) {
      ADD_FAILURE() << decoded.error();
    } else if (!decoded->has_value()) {
      ADD_FAILURE() << "null document";
    } else {
      roster = std::move(**decoded);
    }
    return roster;
  }

  // Whether `text` views the last decoded body itself.
  [[nodiscard]] bool viewsIntoBody(std::string_view text) const {
    const std::string& body = bodies_.back();
    return text.data() >= body.data() && text.data() + text.size() <= body.data() + body.size();
  }

 private:
  std::deque<std::string> bodies_;
  std::deque<Roster> rosters_;
};

std::string decodeError(const std::string& body) {
  const auto decoded = decodeRoster(body);
  if (decoded) {
    ADD_FAILURE() << "decoded without error";
    return {};
  }
  return decoded.error();
}

TEST_F(DecodeRosterTest, FillsRecordsInDocumentOrder) {
  const std::string body = R"([
    {"email": "a@example.org", "end_time": "2026-12-16 08:00:00",
     "start_time": "2026-12-15 08:00:00", "jabber": "a@jabber.example.org",
     "last_active": "2026-12-15 19:58:00", "oncall_active": true},
    {"last_active": "2026-12-14 07:00:00", "email": "b@example.org"},
    null,
    {}
  ])";
  const Roster& roster = decodeOk(body);
  ASSERT_EQ(roster.admins.size(), 4U);
  const OncallAdmins& a = roster.admins[0];
  EXPECT_EQ(a.Email, "a@example.org");
  EXPECT_EQ(a.End_time, "2026-12-16 08:00:00");
  EXPECT_EQ(a.Start_time, "2026-12-15 08:00:00");
  EXPECT_EQ(a.Jabber, "a@jabber.example.org");
  EXPECT_EQ(a.Last_active, "2026-12-15 19:58:00");
  EXPECT_TRUE(a.Oncall_active);
  EXPECT_TRUE(viewsIntoBody(a.Email));
  EXPECT_TRUE(viewsIntoBody(a.Last_active));

  const OncallAdmins& b = roster.admins[1];
  EXPECT_EQ(b.Email, "b@example.org");
  EXPECT_EQ(b.Last_active, "2026-12-14 07:00:00");
  EXPECT_EQ(b.End_time, "");
  EXPECT_EQ(b.Start_time, "");
  EXPECT_EQ(b.Jabber, "");
  EXPECT_FALSE(b.Oncall_active);

  for (const OncallAdmins& empty : {roster.admins[2], roster.admins[3]}) {
    EXPECT_EQ(empty.Email, "");
    EXPECT_EQ(empty.Last_active, "");
    EXPECT_FALSE(empty.Oncall_active);
  }
  EXPECT_EQ(roster.admins.copiedTextBytes(), 0U);
}

TEST_F(DecodeRosterTest, EmptyArrayIsAnEmptyRosterAndNullIsNone) {
  const Roster& empty = decodeOk(" [ ] \n");
  EXPECT_TRUE(empty.admins.empty());

  const auto null = decodeRoster("\tnull\r\n");
  ASSERT_TRUE(null.has_value()) << null.error();
  EXPECT_FALSE(null->has_value());

  EXPECT_EQ(decodeError("null null"), "unexpected byte 'n' after the document's value");
}

TEST_F(DecodeRosterTest, DecodedTextsLiveInTheRoster) {
  const std::string body =
      "[{\"email\":\"a\\u00e9@example.org\",\"jabber\":\"x\xFFy\","
      "\"last_active\":\"plain\"}]";
  const Roster& roster = decodeOk(body);
  ASSERT_EQ(roster.admins.size(), 1U);
  const OncallAdmins& admin = roster.admins[0];
  EXPECT_EQ(admin.Email, "a\xC3\xA9@example.org");
  EXPECT_EQ(admin.Jabber, "x\xEF\xBF\xBDy");
  EXPECT_EQ(admin.Last_active, "plain");
  EXPECT_TRUE(viewsIntoBody(admin.Last_active));
  EXPECT_FALSE(viewsIntoBody(admin.Email));
  EXPECT_FALSE(viewsIntoBody(admin.Jabber));
  EXPECT_EQ(roster.admins.copiedTextBytes(), admin.Email.size() + admin.Jabber.size());
}

// Texts of 255 bytes and more do not fit a record's own slot; verbatim or
// decoded, they must read back whole.
TEST_F(DecodeRosterTest, KeepsTextsOfAnyLength) {
  for (const std::size_t length : {std::size_t{254}, std::size_t{255}, std::size_t{70'000}}) {
    SCOPED_TRACE(length);
    const std::string plain(length, 'p');
    std::string escaped;
    std::string decoded;
    while (decoded.size() < length) {
      escaped += "\\u00e9";
      decoded += "\xC3\xA9";
    }
    const Roster& roster = decodeOk("[{\"email\":\"" + plain + "\",\"jabber\":\"" + escaped +
                                    "\"},{\"email\":\"b\"}]");
    ASSERT_EQ(roster.admins.size(), 2U);
    EXPECT_EQ(roster.admins[0].Email, plain);
    EXPECT_TRUE(viewsIntoBody(roster.admins[0].Email));
    EXPECT_EQ(roster.admins[0].Jabber, decoded);
    EXPECT_EQ(roster.admins[1].Email, "b");
  }
}

TEST_F(DecodeRosterTest, MatchesKeysWithLetterCaseFolded) {
  const struct {
    const char* name;
    std::string key;
    bool fillsEmail;
  } kCases[] = {
      {"exact", "email", true},
      {"upper case", "EMAIL", true},
      {"mixed case", "eMaIl", true},
      {"escaped letter", "\\u0065mail", true},
      {"escaped capital", "\\u0045MAIL", true},
      {"longer", "emails", false},
      {"shorter", "emai", false},
      {"trailing NUL", "email\\u0000", false},
      {"dotless i is no i", "ema\xC4\xB1l", false},
      {"repaired byte", "emai\xFF", false},
      {"hyphen", "e-mail", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Roster& roster = decodeOk("[{\"" + c.key + "\":\"a@example.org\"}]");
    ASSERT_EQ(roster.admins.size(), 1U);
    EXPECT_EQ(roster.admins[0].Email, c.fillsEmail ? "a@example.org" : "");
  }

  // Every field, and the long s (U+017F) standing for s, raw and escaped.
  const Roster& roster = decodeOk(
      "[{\"E\\u004Dail\":\"e\",\"END_TIME\":\"n\",\"\xC5\xBFtart_time\":\"s\","
      "\"Jabber\":\"j\",\"La\\u017Ft_Active\":\"l\",\"ONCALL_ACTIVE\":true}]");
  ASSERT_EQ(roster.admins.size(), 1U);
  const OncallAdmins& admin = roster.admins[0];
  EXPECT_EQ(admin.Email, "e");
  EXPECT_EQ(admin.End_time, "n");
  EXPECT_EQ(admin.Start_time, "s");
  EXPECT_EQ(admin.Jabber, "j");
  EXPECT_EQ(admin.Last_active, "l");
  EXPECT_TRUE(admin.Oncall_active);
}

TEST_F(DecodeRosterTest, LastValueWinsAndNullLeavesAField) {
  const struct {
    const char* name;
    std::string record;
    std::string email;
    bool oncallActive;
  } kCases[] = {
      {"repeated key", R"({"email":"a","email":"b"})", "b", false},
      {"folded form last", R"({"email":"a","EMAIL":"b"})", "b", false},
      {"exact form last", R"({"Email":"b","email":"a"})", "a", false},
      {"null after a value",
       R"({"email":"a","email":null,"oncall_active":true,"oncall_active":null})", "a", true},
      {"null alone", R"({"email":null,"oncall_active":null})", "", false},
      {"false after true", R"({"oncall_active":true,"Oncall_Active":false})", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Roster& roster = decodeOk("[" + c.record + "]");
    ASSERT_EQ(roster.admins.size(), 1U);
    EXPECT_EQ(roster.admins[0].Email, c.email);
    EXPECT_EQ(roster.admins[0].Oncall_active, c.oncallActive);
  }
}

TEST_F(DecodeRosterTest, SkipsUnknownMembersWhateverTheirValue) {
  const Roster& roster =
      decodeOk(R"([{"x":{"email":"inner","y":[1,{"last_active":"no"}]},"list":[[],{}],)"
               "\"bad\":\"\xFF\\uD800\",\"n\":-1.5e3,\"t\":true,\"z\":null,\"email\":\"outer\"}]");
  ASSERT_EQ(roster.admins.size(), 1U);
  EXPECT_EQ(roster.admins[0].Email, "outer");
  EXPECT_EQ(roster.admins[0].Last_active, "");
  EXPECT_EQ(roster.admins.copiedTextBytes(), 0U);
}

TEST(DecodeRosterErrors, NamesTheFirstValueOfTheWrongKind) {
  const struct {
    const char* name;
    std::string body;
    const char* message;
  } kCases[] = {
      {"object document", R"({"email":"a"})", "an object where the roster needs an array or null"},
      {"string document", R"("roster")", "a string where the roster needs an array or null"},
      {"number document", "0", "a number where the roster needs an array or null"},
      {"bool document", "false", "a bool where the roster needs an array or null"},
      {"number element", "[1]", "a number where record 1 of the roster needs an object or null"},
      {"array element", "[{},null,[{}]]",
       "an array where record 3 of the roster needs an object or null"},
      {"string element", R"([{}, "a"])",
       "a string where record 2 of the roster needs an object or null"},
      {"number email in record 3", R"([{"email":"a"},{"email":"b"},{"email":5}])",
       "a number where OncallAdmins.email needs a string, in record 3"},
      {"bool text", R"([{"last_active":true}])",
       "a bool where OncallAdmins.last_active needs a string, in record 1"},
      {"object text", R"([{"jabber":{"a":1}}])",
       "an object where OncallAdmins.jabber needs a string, in record 1"},
      {"array text under a folded key", R"([{"END_Time":[]}])",
       "an array where OncallAdmins.end_time needs a string, in record 1"},
      {"string flag", R"([{"oncall_active":"true"}])",
       "a string where OncallAdmins.oncall_active needs true or false, in record 1"},
      {"number flag", R"([{"oncall_active":1}])",
       "a number where OncallAdmins.oncall_active needs true or false, in record 1"},
      {"first fault wins", R"([{"start_time":1},{"email":true},2])",
       "a number where OncallAdmins.start_time needs a string, in record 1"},
      {"fault in a record after a null", R"([null,{"email":"a","email":[]}])",
       "an array where OncallAdmins.email needs a string, in record 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeError(c.body), c.message);
  }
}

// The body is checked whole: a syntax error anywhere outranks a value of the
// wrong kind met before it.
TEST(DecodeRosterErrors, SyntaxErrorAfterAWrongKindWins) {
  const struct {
    const char* name;
    std::string body;
    const char* message;
  } kCases[] = {
      {"later element", R"([{"email":1}, x])", "unexpected byte 'x' where a value should begin"},
      {"inside the faulty value", R"([{"email":[1,2}]])",
       "unexpected byte '}' where ',' or ']' should follow an array element"},
      {"after the document", R"({"email":"a"} x)",
       "unexpected byte 'x' after the document's value"},
      {"after the array", R"([1] ])", "unexpected byte ']' after the document's value"},
      {"cut short", R"([null, 5, {"email":)", "unexpected end of the input"},
      {"bad escape later", R"([{"oncall_active":"yes"},{"jabber":"\x"}])",
       "unexpected byte 'x' after '\\' in a string, where an escape should be"},
      {"text after a good roster", R"([{"email":"a"}] [])",
       "unexpected byte '[' after the document's value"},
      {"syntax error in a skipped member", R"([{"x":[1 2]}])",
       "unexpected byte '2' where ',' or ']' should follow an array element"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeError(c.body), c.message);
  }
}

TEST_F(DecodeRosterTest, DeepNestingNeverRecurses) {
  constexpr std::size_t kDepth = 1'000'000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');

  const Roster& roster = decodeOk(R"([{"x":)" + deep + R"(,"email":"a"}])");
  ASSERT_EQ(roster.admins.size(), 1U);
  EXPECT_EQ(roster.admins[0].Email, "a");

  EXPECT_EQ(decodeError(R"([{"email":)" + deep + "}]"),
            "an array where OncallAdmins.email needs a string, in record 1");
  EXPECT_EQ(decodeError(std::string(10'000'000, '[')), "unexpected end of the input");
}

// The whole outcome of a decoding, as text: the error, "null", or every
// field of every record.
std::string outcomeOf(const Result<std::optional<Roster>>& decoded) {
  if (!decoded) return "error: " + decoded.error();
  if (!decoded->has_value()) return "null";
  std::string out;
  for (const OncallAdmins& admin : (*decoded)->admins) {
    for (const std::string_view text :
         {admin.Email, admin.End_time, admin.Start_time, admin.Jabber, admin.Last_active}) {
      out.append(text).push_back('|');
    }
    out.append(admin.Oncall_active ? "true\n" : "false\n");
  }
  return out;
}

// A random roster body of the shapes that take each reading down its
// different roads: records read whole or token by token, every key form,
// escapes, repairs, wrong kinds, white space, and a few bytes mutated.
std::string randomBody(std::mt19937& random) {
  const auto pick = [&](auto& choices) -> const auto& {
    return choices[std::uniform_int_distribution<std::size_t>(0, std::size(choices) - 1)(random)];
  };
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  static const std::string kPieces[] = {"a@example.org",
                                        "\\u00e9",
                                        "\\\"",
                                        "\xC3\xA9",
                                        "\xFF",
                                        "\\uD834\\uDD1E",
                                        " ",
                                        "\\n",
                                        std::string(40, 'x'),
                                        "2024-06-01 12:00:00",
                                        "\\/",
                                        "\\uDC00"};
  static const std::string kKeys[] = {
      "email", "end_time",          "start_time", "jabber",      "last_active", "oncall_active",
      "EMAIL", "La\\u017Ft_Active", "x",          "\\u0065mail", "id"};
  static const std::string kOthers[] = {"true",   "false",         "null",         "12",
                                        "-1.5e3", "[1,{\"a\":2}]", "{\"b\":\"c\"}"};
  static const std::string kSpaces[] = {"", "", "", " ", "\n  "};
  std::string body = "[";
  const int elements = std::uniform_int_distribution<int>(0, 6)(random);
  for (int e = 0; e < elements; ++e) {
    if (e > 0) body += pick(kSpaces) + ",";
    body += pick(kSpaces);
    if (chance(5)) {
      body += chance(50) ? "null" : "5";
      continue;
    }
    body += "{";
    const int members = std::uniform_int_distribution<int>(0, 9)(random);
    for (int m = 0; m < members; ++m) {
      if (m > 0) body += ",";
      const std::string& key = pick(kKeys);
      body += pick(kSpaces) + "\"" + key + "\"" + pick(kSpaces) + ":" + pick(kSpaces);
      // Mostly the kinds the fields take, so that many bodies decode.
      const bool unknown = key == "x" || key == "id";
      if (key == "oncall_active" && chance(95)) {
        body += chance(50) ? "true" : chance(50) ? "false" : "null";
      } else if (chance(unknown ? 50 : 97)) {
        body += "\"";
        const int pieces = std::uniform_int_distribution<int>(0, 3)(random);
        for (int i = 0; i < pieces; ++i) body += pick(kPieces);
        body += "\"";
      } else {
        body += pick(kOthers);
      }
    }
    body += pick(kSpaces) + "}";
  }
  body += "]";
  const int mutations = chance(30) ? std::uniform_int_distribution<int>(1, 3)(random) : 0;
  static const char kBytes[] = {'"', '\\', ',', ':', '{', '}', '[', ']', '\x01', 'x', ' ', '\xE9'};
  for (int i = 0; i < mutations && !body.empty(); ++i) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, body.size() - 1)(random);
    switch (std::uniform_int_distribution<int>(0, 2)(random)) {
      case 0:
        body[at] = pick(kBytes);
        break;
      case 1:
        body.insert(at, 1, pick(kBytes));
        break;
      default:
        body.erase(at, 1);
    }
  }
  return body;
}

TEST(DecodeRosterReadings, EveryReadingGivesTheSameOutcome) {
  const RosterReading kReadings[] = {
      {JsonScan::kBest, true}, {JsonScan::kWord, true}, {JsonScan::kBest, false}};
  std::mt19937 random(20261216);
  std::size_t decoded = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string body = randomBody(random);
    SCOPED_TRACE(body);
    const std::string expected = outcomeOf(decodeRoster(body, kReadings[2]));
    if (!expected.starts_with("error: ")) ++decoded;
    for (const RosterReading& reading : kReadings) {
      ASSERT_EQ(outcomeOf(decodeRoster(body, reading)), expected)
          << "scan " << static_cast<int>(reading.scan) << ", whole records "
          << reading.wholeRecords;
    }
  }
  // Both kinds of outcome must be common, or the comparison proves little.
  EXPECT_GT(decoded, 600U);
  EXPECT_LT(decoded, 2400U);
}

// Runs getLists in a child process with standard output on a pipe; returns
// what it printed. The child must end with status 3.
std::string unknownLineOf(const std::string& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  EXPECT_EXIT(
      {
        ::dup2(fds[1], STDOUT_FILENO);
        static_cast<void>(getLists(body));
      },
      ::testing::ExitedWithCode(3), "");
  ::close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return out;
}

TEST(GetListsDeathTest, EndsTheRunWithOneUnknownLine) {
  EXPECT_EQ(unknownLineOf("null"), "UNKNOWN: the roster document is null\n");
  EXPECT_EQ(unknownLineOf("[{\"email\":5}]"),
            "UNKNOWN: a number where OncallAdmins.email needs a string, in record 1\n");
  EXPECT_EQ(unknownLineOf(""), "UNKNOWN: unexpected end of the input\n");
}

TEST(GetLists, ReturnsTheRoster) {
  const std::string body = R"([{"email":"a@example.org"}])";
  const Roster roster = getLists(body);
  ASSERT_EQ(roster.admins.size(), 1U);
  EXPECT_EQ(roster.admins[0].Email, "a@example.org");
}

}  // namespace
}  // namespace dutylamp
