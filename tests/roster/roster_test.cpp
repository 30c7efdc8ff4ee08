// Reading the roster document: fields by key (letter case folded), kinds,
// nulls, repeated keys, which failure is reported, entries handed out as
// they complete, and the stage entry that ends the run. Every body is read
// whole, byte by byte and in random cuts, which must all give the same.
#include "dutylamp/roster/roster.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "support/pieces.hpp"

namespace dutylamp {
namespace {

using namespace std::string_literals;
using testing::Cut;

// A record with texts of its own, to outlive the piece it came from.
struct Admin {
  std::string Email, End_time, Start_time, Jabber, Last_active;
  bool Oncall_active = false;
  friend bool operator==(const Admin&, const Admin&) = default;
};

Admin ownCopy(const OncallAdmins& admin) {
  return {std::string(admin.Email),  std::string(admin.End_time),    std::string(admin.Start_time),
          std::string(admin.Jabber), std::string(admin.Last_active), admin.Oncall_active};
}

// Everything a reading gave: the records handed out and how it ended.
struct Reading {
  std::vector<Admin> admins;
  std::string error;  // empty when finish succeeded
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  for (const Admin& a : reading.admins) {
    out << a.Email << '|' << a.End_time << '|' << a.Start_time << '|' << a.Jabber << '|'
        << a.Last_active << '|' << a.Oncall_active << '\n';
  }
  return out << "error: " << reading.error;
}

Reading readingOf(std::string_view body, Cut cut, std::uint32_t seed = 1) {
  RosterReader reader;
  Oncall records;
  Reading reading;
  testing::feedPieces(body, cut, seed, [&](std::string_view piece) {
    // Copied while the piece lives: the records may view it.
    reader.read(piece, records);
    for (const OncallAdmins& admin : records) reading.admins.push_back(ownCopy(admin));
  });
  if (const Result<void> end = reader.finish(); !end) reading.error = end.error();
  return reading;
}

// The reading of `body`, after checking that every cut gives the same.
Reading readEveryWay(std::string_view body) {
  Reading whole = readingOf(body, Cut::kWhole);
  EXPECT_EQ(readingOf(body, Cut::kByteByByte), whole) << "byte by byte";
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    EXPECT_EQ(readingOf(body, Cut::kRandom, seed), whole) << "random cuts " << seed;
  }
  return whole;
}

// The records of `body`, which must be a roster; fails the test otherwise.
std::vector<Admin> readOk(std::string_view body) {
  Reading reading = readEveryWay(body);
  EXPECT_EQ(reading.error, "");
  return std::move(reading.admins);
}

std::string readError(std::string_view body) {
  const Reading reading = readEveryWay(body);
  EXPECT_NE(reading.error, "") << "read without error";
  return reading.error;
}

TEST(RosterReader, FillsRecordsInDocumentOrder) {
  const std::vector<Admin> admins = readOk(R"([
    {"email": "a@example.org", "end_time": "2026-12-16 08:00:00",
     "start_time": "2026-12-15 08:00:00", "jabber": "a@jabber.example.org",
     "last_active": "2026-12-15 19:58:00", "oncall_active": true},
    {"last_active": "2026-12-14 07:00:00", "email": "b@example.org"},
    null,
    {}
  ])");
  EXPECT_EQ(admins, (std::vector<Admin>{
                        {"a@example.org", "2026-12-16 08:00:00", "2026-12-15 08:00:00",
                         "a@jabber.example.org", "2026-12-15 19:58:00", true},
                        {"b@example.org", "", "", "", "2026-12-14 07:00:00", false},
                        {},
                        {},
                    }));
}

// Each record is read for the keys it has, whatever order the records
// before it had (an order seen once is expected the next time): a key like
// the expected one but for a byte, or for its length, fills its own field
// or none.
TEST(RosterReader, ReadsEachRecordsMembersWhateverOrderCameBefore) {
  const std::vector<Admin> admins = readOk(R"([
    {"email":"a@example.org","end_time":"e1","start_time":"s1","jabber":"j1","last_active":"l1","oncall_active":true},
    {"email":"b@example.org","end_time":"e2","start_time":"s2","jabber":"j2","last_active":"l2","oncall_active":false},
    {"oncall_active":true,"last_active":"l3","jabber":"j3","start_time":"s3","end_time":"e3","email":"c@example.org"},
    {"oncall_active":false,"last_active":"l6","jabber":"j6","start_time":"s6","end_time":"e6","email":"f@example.org"},
    {"email":"d@example.org","end_tim":"x","end_times":"y","End_time":"e4","start_time":"s4","id":7,"jabber":"j4"},
    {"email":"e@example.org","end_time":"e5","start_time":"s5","jabber":"j5","last_active":"l5","oncall_active":true}
  ])");
  EXPECT_EQ(admins, (std::vector<Admin>{
                        {"a@example.org", "e1", "s1", "j1", "l1", true},
                        {"b@example.org", "e2", "s2", "j2", "l2", false},
                        {"c@example.org", "e3", "s3", "j3", "l3", true},
                        {"f@example.org", "e6", "s6", "j6", "l6", false},
                        {"d@example.org", "e4", "s4", "j4", "", false},
                        {"e@example.org", "e5", "s5", "j5", "l5", true},
                    }));
}

TEST(RosterReader, EmptyArrayIsAnEmptyRosterAndNullIsNone) {
  EXPECT_TRUE(readOk(" [ ] \n").empty());
  EXPECT_EQ(readError("\tnull\r\n"), "the roster document is null");
  EXPECT_EQ(readError("null null"), "unexpected byte 'n' after the document's value");
}

// Each entry comes out of the read of the piece that holds its end, and a
// text that lies whole in that piece is a view of it, not a copy.
TEST(RosterReader, HandsOutEachEntryWithThePieceThatCompletesIt) {
  RosterReader reader;
  Oncall records;
  const std::string first = R"([{"email":"a@example.org"},null,{"email":"b@exa)";
  reader.read(first, records);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].Email, "a@example.org");
  EXPECT_EQ(records[0].Email.data(), first.data() + first.find("a@"));
  EXPECT_EQ(records[1].Email, "");

  std::string second = R"(mple.org","jabber":"j"},{"email":"c"})";
  reader.read(second, records);
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].Email, "b@example.org");
  EXPECT_EQ(records[0].Jabber, "j");
  EXPECT_EQ(records[1].Email, "c");

  reader.read("  ", records);
  EXPECT_TRUE(records.empty());
  reader.read("]", records);
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(reader.finish().has_value());
}

// Read into batches of the caller's, an earlier batch stays whole while
// the next pieces are read into others, as when one thread judges it while
// another reads on: the texts of its entries, decoded or begun in earlier
// pieces, live in its piece or in the batch itself, not in the reader.
TEST(RosterReader, KeepsEachBatchWhileTheNextPiecesAreReadIntoOthers) {
  std::string body = "[";
  for (std::size_t i = 0; i < 40; ++i) {
    if (i % 7 == 3) body += "null,";
    body += R"({"email":"admin\u00e9)" + std::to_string(i) + R"(@example.org","jabber":")" +
            std::string(30 + i, 'j') + R"(","last_active":"2026-12-15 19:58:0)" +
            std::to_string(i % 10) + R"(","oncall_active":true},)";
  }
  body.back() = ']';
  const std::vector<Admin> expected = readOk(body);
  ASSERT_EQ(expected.size(), 46U);
  for (const Cut cut : testing::kEveryCut) {
    SCOPED_TRACE(testing::nameOf(cut));
    RosterReader reader;
    constexpr std::size_t kBatches = 3;
    std::array<Oncall, kBatches> batches;
    // Each piece lives, in a block of its own, until its batch is read
    // into again; then it is overwritten, as a ring would be.
    std::array<std::string, kBatches> pieces;
    std::vector<Admin> admins;
    std::size_t at = 0;
    std::size_t read = 0;
    const auto collect = [&](std::size_t batch) {
      for (const OncallAdmins& admin : batches[batch]) admins.push_back(ownCopy(admin));
      pieces[batch].assign(pieces[batch].size(), '#');
    };
    for (const std::size_t length : testing::pieceLengths(body.size(), cut, 7)) {
      const std::size_t batch = read++ % kBatches;
      if (read > kBatches) collect(batch);
      pieces[batch] = std::string(body.substr(at, length)) + std::string(64, '\0');
      at += length;
      reader.read(std::string_view(pieces[batch]).substr(0, length), batches[batch]);
    }
    for (std::size_t left = std::min(read, kBatches); left > 0; --left) {
      collect((read - left) % kBatches);
    }
    EXPECT_TRUE(reader.finish().has_value());
    EXPECT_EQ(admins, expected);
  }
}

TEST(RosterReader, DecodesEscapesAndRepairsInTexts) {
  const std::vector<Admin> admins = readOk(
      "[{\"email\":\"a\\u00e9@example.org\",\"jabber\":\"x\xFFy\",\"last_active\":\"plain\","
      "\"end_time\":\"\\uD834\\uDD1E\\\"\"}]");
  ASSERT_EQ(admins.size(), 1U);
  EXPECT_EQ(admins[0].Email, "a\xC3\xA9@example.org");
  EXPECT_EQ(admins[0].Jabber, "x\xEF\xBF\xBDy");
  EXPECT_EQ(admins[0].Last_active, "plain");
  EXPECT_EQ(admins[0].End_time, "\xF0\x9D\x84\x9E\"");
}

// Texts of any length, verbatim or decoded, must read back whole, also when
// the entry spans many pieces.
TEST(RosterReader, KeepsTextsOfAnyLength) {
  for (const std::size_t length : {std::size_t{254}, std::size_t{255}, std::size_t{70'000}}) {
    SCOPED_TRACE(length);
    const std::string plain(length, 'p');
    std::string escaped;
    std::string decoded;
    while (decoded.size() < length) {
      escaped += "\\u00e9";
      decoded += "\xC3\xA9";
    }
    const std::vector<Admin> admins =
        readOk("[{\"email\":\"" + plain + "\",\"jabber\":\"" + escaped + "\"},{\"email\":\"b\"}]");
    ASSERT_EQ(admins.size(), 2U);
    EXPECT_EQ(admins[0].Email, plain);
    EXPECT_EQ(admins[0].Jabber, decoded);
    EXPECT_EQ(admins[1].Email, "b");
  }
}

TEST(RosterReader, MatchesKeysWithLetterCaseFolded) {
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
    const std::vector<Admin> admins = readOk("[{\"" + c.key + "\":\"a@example.org\"}]");
    ASSERT_EQ(admins.size(), 1U);
    EXPECT_EQ(admins[0].Email, c.fillsEmail ? "a@example.org" : "");
  }

  // Every field, and the long s (U+017F) standing for s, raw and escaped.
  const std::vector<Admin> admins = readOk(
      "[{\"E\\u004Dail\":\"e\",\"END_TIME\":\"n\",\"\xC5\xBFtart_time\":\"s\","
      "\"Jabber\":\"j\",\"La\\u017Ft_Active\":\"l\",\"ONCALL_ACTIVE\":true}]");
  EXPECT_EQ(admins, (std::vector<Admin>{{"e", "n", "s", "j", "l", true}}));
}

TEST(RosterReader, LastValueWinsAndNullLeavesAField) {
  const struct {
    const char* name;
    std::string record;
    std::string email;
    bool oncallActive;
  } kCases[] = {
      {"repeated key", R"({"email":"a","email":"b"})", "b", false},
      {"folded form last", R"({"email":"a","EMAIL":"b"})", "b", false},
      {"exact form last", R"({"Email":"b","email":"a"})", "a", false},
      {"decoded then verbatim", R"({"email":"\u0061","email":"b"})", "b", false},
      {"verbatim then decoded", R"({"email":"b","email":"\u0061"})", "a", false},
      {"null after a value",
       R"({"email":"a","email":null,"oncall_active":true,"oncall_active":null})", "a", true},
      {"null alone", R"({"email":null,"oncall_active":null})", "", false},
      {"false after true", R"({"oncall_active":true,"Oncall_Active":false})", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Admin> admins = readOk("[" + c.record + "]");
    ASSERT_EQ(admins.size(), 1U);
    EXPECT_EQ(admins[0].Email, c.email);
    EXPECT_EQ(admins[0].Oncall_active, c.oncallActive);
  }
}

TEST(RosterReader, SkipsUnknownMembersWhateverTheirValue) {
  const std::vector<Admin> admins =
      readOk(R"([{"x":{"email":"inner","y":[1,{"last_active":"no"}]},"list":[[],{}],)"
             "\"bad\":\"\xFF\\uD800\",\"n\":-1.5e3,\"t\":true,\"z\":null,\"email\":\"outer\"}]");
  ASSERT_EQ(admins.size(), 1U);
  EXPECT_EQ(admins[0].Email, "outer");
  EXPECT_EQ(admins[0].Last_active, "");
}

TEST(RosterReader, NamesTheFirstValueOfTheWrongKind) {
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
    EXPECT_EQ(readError(c.body), c.message);
  }
}

// The body is checked whole: a syntax error anywhere outranks a value of the
// wrong kind met before it.
TEST(RosterReader, SyntaxErrorAfterAWrongKindWins) {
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
    EXPECT_EQ(readError(c.body), c.message);
  }
}

// Byte by byte, depth is the JSON reader's tests' to take; here whole and
// in random cuts.
TEST(RosterReader, DeepNestingNeverRecurses) {
  constexpr std::size_t kDepth = 1'000'000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  const std::string open(10'000'000, '[');
  for (const Cut cut : {Cut::kWhole, Cut::kRandom}) {
    SCOPED_TRACE(testing::nameOf(cut));
    const Reading skipped = readingOf(R"([{"x":)" + deep + R"(,"email":"a"}])", cut);
    EXPECT_EQ(skipped.error, "");
    EXPECT_EQ(skipped.admins, (std::vector<Admin>{{"a", "", "", "", "", false}}));
    EXPECT_EQ(readingOf(R"([{"email":)" + deep + "}]", cut).error,
              "an array where OncallAdmins.email needs a string, in record 1");
    EXPECT_EQ(readingOf(open, cut).error, "unexpected end of the input");
  }
}

// A random roster body of the shapes that take the reader down its
// different ways: every key form, escapes, repairs, nested and wrong kinds,
// white space, long texts, and a few bytes mutated.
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
                                        "\xF0\x9F\x98\x80",
                                        "\xFF",
                                        "\xE2\x82",
                                        "\\uD834\\uDD1E",
                                        " ",
                                        "\\n",
                                        std::string(40, 'x'),
                                        "2024-06-01 12:00:00",
                                        "\\/",
                                        "\\uDC00",
                                        "\\uD800"};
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
      // Mostly the kinds the fields take, so that many bodies read.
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

TEST(RosterReader, EveryCutGivesTheSameOutcome) {
  std::mt19937 random(20261216);
  std::size_t read = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string body = randomBody(random);
    SCOPED_TRACE(body);
    const Reading whole = readingOf(body, Cut::kWhole);
    if (whole.error.empty()) ++read;
    ASSERT_EQ(readingOf(body, Cut::kByteByByte), whole) << "byte by byte";
    ASSERT_EQ(readingOf(body, Cut::kRandom, static_cast<std::uint32_t>(i)), whole) << "random";
  }
  // Both kinds of outcome must be common, or the comparison proves little.
  EXPECT_GT(read, 600U);
  EXPECT_LT(read, 2400U);
}

// Runs `stage` in a child process with standard output on a pipe; returns
// what it printed. The child must end with status 3.
template <class Stage>
std::string unknownLineOf(Stage stage) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  EXPECT_EXIT(
      {
        ::dup2(fds[1], STDOUT_FILENO);
        stage();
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
  const struct {
    std::string body;
    const char* line;
  } kCases[] = {
      {"null", "UNKNOWN: the roster document is null\n"},
      {"[{\"email\":5}]",
       "UNKNOWN: a number where OncallAdmins.email needs a string, in record 1\n"},
      {"", "UNKNOWN: unexpected end of the input\n"},
      {"[{\"email\":\"a\"}", "UNKNOWN: unexpected end of the input\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(unknownLineOf([&] {
                RosterReader reader;
                Oncall records;
                reader.read(c.body, records);
                getLists(reader);
              }),
              c.line);
  }
}

TEST(GetLists, ReturnsWhenTheBodyIsARoster) {
  RosterReader reader;
  Oncall records;
  reader.read(R"([{"email":"a@example.org"}])", records);
  getLists(reader);
  SUCCEED() << "the run goes on";
}

}  // namespace
}  // namespace dutylamp
