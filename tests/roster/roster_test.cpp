// Reading the roster document: fields by key (letter case folded), kinds,
// nulls, repeated keys, which failure is reported, entries handed out as
// they complete, the members the check never reads still checked, and the
// stage entry that ends the run. Every body is read whole, byte by byte
// and in random cuts, which must all give the same.
#include "dutylamp/roster/roster.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/pieces.hpp"

namespace dutylamp {
namespace {

using namespace std::string_literals;
using testing::Cut;

// An entry with texts of its own, to outlive the call it was handed out in.
struct Admin {
  std::string Email, Last_active;
  friend bool operator==(const Admin&, const Admin&) = default;
};

// Calls `take` with each entry handed out.
template <class Take>
struct SinkOf final : OncallAdminsSink {
  Take each;
  explicit SinkOf(Take take) : each(std::move(take)) {}
  void take(const OncallAdmins& admin) override { each(admin); }
};

// Copies each entry while it is valid: during the call.
struct Copied final : OncallAdminsSink {
  std::vector<Admin> admins;
  void take(const OncallAdmins& admin) override {
    admins.push_back({std::string(admin.Email), std::string(admin.Last_active)});
  }
};

// Everything a reading gave: the records handed out and how it ended.
struct Reading {
  std::vector<Admin> admins;
  std::string error;  // empty when finish succeeded
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  for (const Admin& a : reading.admins) out << a.Email << '|' << a.Last_active << '\n';
  return out << "error: " << reading.error;
}

Reading readingOf(std::string_view body, Cut cut, std::uint32_t seed = 1) {
  Oncall reader;
  Copied copied;
  testing::feedPieces(body, cut, seed, [&](std::string_view piece) { reader.read(piece, copied); });
  Reading reading{std::move(copied.admins), ""};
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

TEST(Oncall, HandsOutEntriesInDocumentOrder) {
  const std::vector<Admin> admins = readOk(R"([
    {"email": "a@example.org", "end_time": "2026-12-16 08:00:00",
     "start_time": "2026-12-15 08:00:00", "jabber": "a@jabber.example.org",
     "last_active": "2026-12-15 19:58:00", "oncall_active": true},
    {"last_active": "2026-12-14 07:00:00", "email": "b@example.org"},
    null,
    {}
  ])");
  EXPECT_EQ(admins, (std::vector<Admin>{
                        {"a@example.org", "2026-12-15 19:58:00"},
                        {"b@example.org", "2026-12-14 07:00:00"},
                        {},
                        {},
                    }));
}

// Each record is read for the keys it has, whatever order the records
// before it had (an order seen once is expected the next time): a key like
// the expected one but for a byte, or for its length, fills its own field
// or none.
TEST(Oncall, ReadsEachRecordsMembersWhateverOrderCameBefore) {
  const std::vector<Admin> admins = readOk(R"([
    {"email":"a@example.org","end_time":"e1","start_time":"s1","jabber":"j1","last_active":"l1","oncall_active":true},
    {"email":"b@example.org","end_time":"e2","start_time":"s2","jabber":"j2","last_active":"l2","oncall_active":false},
    {"oncall_active":true,"last_active":"l3","jabber":"j3","start_time":"s3","end_time":"e3","email":"c@example.org"},
    {"oncall_active":false,"last_active":"l6","jabber":"j6","start_time":"s6","end_time":"e6","email":"f@example.org"},
    {"email":"d@example.org","end_tim":"x","end_times":"y","End_time":"e4","start_time":"s4","id":7,"jabber":"j4"},
    {"email":"e@example.org","end_time":"e5","start_time":"s5","jabber":"j5","last_active":"l5","oncall_active":true},
    {"emai":"x","emails":"y","last_activ":"z","Last_Active":"l7","email":"g@example.org"}
  ])");
  EXPECT_EQ(admins, (std::vector<Admin>{
                        {"a@example.org", "l1"},
                        {"b@example.org", "l2"},
                        {"c@example.org", "l3"},
                        {"f@example.org", "l6"},
                        {"d@example.org", ""},
                        {"e@example.org", "l5"},
                        {"g@example.org", "l7"},
                    }));
}

TEST(Oncall, EmptyArrayIsAnEmptyRosterAndNullIsNone) {
  EXPECT_TRUE(readOk(" [ ] \n").empty());
  EXPECT_EQ(readError("\tnull\r\n"), "the roster document is null");
  EXPECT_EQ(readError("null null"), "unexpected byte 'n' after the document's value");
}

// Each entry comes out, during the read of the piece that holds its end,
// as soon as its end is read; a text that lies whole in that piece is a
// view of it, not a copy.
TEST(Oncall, HandsOutEachEntryAsSoonAsItsEndIsRead) {
  Oncall reader;
  std::vector<std::string> events;
  const std::string first = R"([{"email":"a@example.org"},null,{"email":"b@exa)";
  SinkOf sink([&](const OncallAdmins& admin) {
    events.push_back(std::string(admin.Email) + "/" + std::string(admin.Last_active));
    if (admin.Email == "a@example.org") {
      EXPECT_EQ(admin.Email.data(), first.data() + first.find("a@"));
    }
  });
  const auto read = [&](std::string_view piece) {
    events.push_back("piece");
    reader.read(piece, sink);
  };
  read(first);
  read(R"(mple.org","jabber":"j","last_active":"l"},{"email":"c"})");
  read("  ");
  read("]");
  EXPECT_TRUE(reader.finish().has_value());
  EXPECT_EQ(events, (std::vector<std::string>{"piece", "a@example.org/", "/", "piece",
                                              "b@example.org/l", "c/", "piece", "piece"}));
}

// The texts of an entry are valid during the call that hands it out,
// whatever the cut: a text begun in an earlier piece, or decoded (in the
// reader's buffer only while it hands the string over), is the handler's
// own copy until then, also when both texts of an entry are so.
TEST(Oncall, HandsOutTextsValidDuringTheCallWhateverTheCut) {
  std::string body = "[";
  std::vector<Admin> expected;
  for (std::size_t i = 0; i < 30; ++i) {
    if (i % 7 == 3) {
      body += "null,";
      expected.emplace_back();
    }
    const std::string n = std::to_string(i);
    const std::string tail(20 + 3 * i, 'x');
    body += R"({"email":"admin\u00e9)" + n + tail + R"(@example.org","jabber":")" +
            std::string(30 + i, 'j') + R"(","last_active":"2026-12-15 19:58:0)" + n +
            (i % 2 == 0 ? R"(\n")" : R"(")") + R"(,"oncall_active":true},)";
    expected.push_back({"admin\xC3\xA9" + n + tail + "@example.org",
                        "2026-12-15 19:58:0" + n + (i % 2 == 0 ? "\n" : "")});
  }
  body.back() = ']';
  for (const Cut cut : testing::kEveryCut) {
    SCOPED_TRACE(testing::nameOf(cut));
    const Reading reading = readingOf(body, cut, 7);
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.admins, expected);
  }
}

TEST(Oncall, DecodesEscapesAndRepairsInTexts) {
  const std::vector<Admin> admins = readOk(
      "[{\"email\":\"a\\u00e9@example.org\",\"last_active\":\"x\xFFy\"},"
      "{\"email\":\"plain\",\"last_active\":\"\\uD834\\uDD1E\\\"\"}]");
  EXPECT_EQ(admins, (std::vector<Admin>{{"a\xC3\xA9@example.org", "x\xEF\xBF\xBDy"},
                                        {"plain", "\xF0\x9D\x84\x9E\""}}));
}

// Texts of any length, verbatim or decoded, must read back whole, also when
// the entry spans many pieces; a text the check does not read may be as
// long, and is only checked.
TEST(Oncall, HandsOutTextsOfAnyLength) {
  for (const std::size_t length : {std::size_t{254}, std::size_t{255}, std::size_t{70'000}}) {
    SCOPED_TRACE(length);
    const std::string plain(length, 'p');
    std::string escaped;
    std::string decoded;
    while (decoded.size() < length) {
      escaped += "\\u00e9";
      decoded += "\xC3\xA9";
    }
    const std::vector<Admin> admins = readOk("[{\"email\":\"" + plain + "\",\"jabber\":\"" +
                                             escaped + plain + "\",\"last_active\":\"" + escaped +
                                             "\",\"x\":\"" + plain + "\"},{\"email\":\"b\"}]");
    EXPECT_EQ(admins, (std::vector<Admin>{{plain, decoded}, {"b", ""}}));
  }
}

TEST(Oncall, MatchesKeysWithLetterCaseFolded) {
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

  // Every field, and the long s (U+017F) standing for s, raw and escaped;
  // the fields the check does not read show theirs by their kinds.
  const std::vector<Admin> admins = readOk(
      "[{\"E\\u004Dail\":\"e\",\"END_TIME\":\"n\",\"\xC5\xBFtart_time\":\"s\","
      "\"Jabber\":\"j\",\"La\\u017Ft_Active\":\"l\",\"ONCALL_ACTIVE\":true}]");
  EXPECT_EQ(admins, (std::vector<Admin>{{"e", "l"}}));
  EXPECT_EQ(readError("[{\"\xC5\xBFtart_time\":1}]"),
            "a number where OncallAdmins.start_time needs a string, in record 1");
  EXPECT_EQ(readError("[{\"ONCALL_ACTIVE\":\"yes\"}]"),
            "a string where OncallAdmins.oncall_active needs true or false, in record 1");
  EXPECT_EQ(readError("[{\"JABBER\":[]}]"),
            "an array where OncallAdmins.jabber needs a string, in record 1");
}

TEST(Oncall, LastValueWinsAndNullLeavesAField) {
  const struct {
    const char* name;
    std::string record;
    Admin admin;
  } kCases[] = {
      {"repeated key", R"({"email":"a","email":"b"})", {"b", ""}},
      {"folded form last", R"({"email":"a","EMAIL":"b"})", {"b", ""}},
      {"exact form last", R"({"Email":"b","email":"a"})", {"a", ""}},
      {"decoded then verbatim", R"({"email":"\u0061","email":"b"})", {"b", ""}},
      {"verbatim then decoded", R"({"email":"b","email":"\u0061"})", {"a", ""}},
      {"both decoded",
       R"({"last_active":"\u0031","email":"\u0061","last_active":"\u0032"})",
       {"a", "2"}},
      {"null after a value",
       R"({"email":"a","email":null,"oncall_active":true,"oncall_active":null})",
       {"a", ""}},
      {"null alone", R"({"email":null,"last_active":null,"oncall_active":null})", {"", ""}},
      {"false after true", R"({"oncall_active":true,"Oncall_Active":false})", {"", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readOk("[" + c.record + "]"), (std::vector<Admin>{c.admin}));
  }
}

TEST(Oncall, SkipsUnknownMembersWhateverTheirValue) {
  const std::vector<Admin> admins =
      readOk(R"([{"x":{"email":"inner","y":[1,{"last_active":"no"}]},"list":[[],{}],)"
             "\"bad\":\"\xFF\\uD800\",\"n\":-1.5e3,\"t\":true,\"z\":null,\"email\":\"outer\"}]");
  ASSERT_EQ(admins.size(), 1U);
  EXPECT_EQ(admins[0].Email, "outer");
  EXPECT_EQ(admins[0].Last_active, "");
}

// A key longer than any field's, however it begins and however it is
// written, fills no field and is skipped with its value; a key of exactly
// a field's length, folded or escaped, still fills it. The value, an
// array, shows a field filled by the fault it makes.
TEST(Oncall, SkipsLongKeysAndStillMatchesTheLongestFieldKeys) {
  std::string escapedEmailX = "\\u0065\\u006D\\u0061\\u0069\\u006C";
  for (int at = 0; at < 12'000; ++at) escapedEmailX += "\\u0058";
  std::string longS = "la\xC5\xBFt_active";
  for (int at = 0; at < 30'000; ++at) longS += "\xC5\xBF";
  const auto needs = [](std::string_view key, std::string_view kind) {
    return "an array where OncallAdmins." + std::string(key) + " needs " + std::string(kind) +
           ", in record 1";
  };
  const struct {
    const char* name;
    std::string key;    // as written between its quotes
    std::string fault;  // empty when the member is skipped
  } kCases[] = {
      {"unknown", std::string(70'000, 'k'), ""},
      {"a field's key, then more", "email" + std::string(70'000, 'X'), ""},
      {"a field's key folded, then 20 bytes", "EMAIL01234567890123456789", ""},
      {"the longest field's key and one byte", "oncall_activeX", ""},
      {"it, folded, and much more", "ONCALL_ACTIVE" + std::string(70'000, 'X'), ""},
      {"escapes", escapedEmailX, ""},
      {"a folded key and long s's", longS, ""},
      {"the longest field's key", "oncall_active", needs("oncall_active", "true or false")},
      {"it, folded", "ONCALL_ACTIVE", needs("oncall_active", "true or false")},
      {"it, escaped", "\\u006Fncall_\\u0041ctive", needs("oncall_active", "true or false")},
      {"the longest folded key", "la\xC5\xBFt_active", needs("last_active", "a string")},
      {"a short one, escaped", "\\u0045MAIL", needs("email", "a string")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string body =
        "[{\"email\":\"a@example.org\",\"" + c.key + "\":[\"v\",{\"k\":1}],\"last_active\":\"l\"}]";
    const Reading reading = readEveryWay(body);
    EXPECT_EQ(reading.error, c.fault);
    if (c.fault.empty()) {
      EXPECT_EQ(reading.admins, (std::vector<Admin>{{"a@example.org", "l"}}));
    }
  }
}

TEST(Oncall, NamesTheFirstValueOfTheWrongKind) {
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
TEST(Oncall, SyntaxErrorAfterAWrongKindWins) {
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

// The members the check never reads are skipped, not decoded, yet their
// strings' syntax still fails the run, with the JSON reader's own words,
// and so does a value of the wrong kind; entries before them were handed
// out, but the outcome is no roster.
TEST(Oncall, ChecksTheMembersItDoesNotRead) {
  const struct {
    const char* name;
    std::string body;
    const char* message;
  } kCases[] = {
      {"control byte in a jabber", "[{\"email\":\"a\"},{\"jabber\":\"a\tb\"}]",
       "unexpected byte '\\t' in a string, where control bytes must be escaped"},
      {"bad escape in a start time", R"([{"start_time":"\q"}])",
       "unexpected byte 'q' after '\\' in a string, where an escape should be"},
      {"bad hex in an end time", R"([{"end_time":"\u12g4"}])",
       "unexpected byte 'g' in a \\u escape, where a hex digit should be"},
      {"bad escape in an unknown member", R"([{"id":"\x"}])",
       "unexpected byte 'x' after '\\' in a string, where an escape should be"},
      {"jabber cut short", R"([{"email":"a","jabber":"abc\)", "unexpected end of the input"},
      {"bad literal in the flag", R"([{"oncall_active":tru}])",
       "unexpected byte '}' in the literal true"},
      {"number as a jabber", R"([{"email":"a"},{"jabber":12}])",
       "a number where OncallAdmins.jabber needs a string, in record 2"},
      {"object as a start time", R"([{"start_time":{"a":"b"}}])",
       "an object where OncallAdmins.start_time needs a string, in record 1"},
      {"bool as an end time", R"([{"end_time":false}])",
       "a bool where OncallAdmins.end_time needs a string, in record 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readError(c.body), c.message);
  }
  // Their repairs need nothing: bytes that begin no UTF-8, lone surrogates.
  EXPECT_EQ(readOk("[{\"jabber\":\"\xFF\xE2\x82\\uD800\\uDC00x\\uDBFF\",\"email\":\"a\"}]"),
            (std::vector<Admin>{{"a", ""}}));
}

// Byte by byte, depth is the JSON reader's tests' to take; here whole and
// in random cuts.
TEST(Oncall, DeepNestingNeverRecurses) {
  constexpr std::size_t kDepth = 1'000'000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  const std::string open(10'000'000, '[');
  for (const Cut cut : {Cut::kWhole, Cut::kRandom}) {
    SCOPED_TRACE(testing::nameOf(cut));
    const Reading skipped = readingOf(R"([{"x":)" + deep + R"(,"email":"a"}])", cut);
    EXPECT_EQ(skipped.error, "");
    EXPECT_EQ(skipped.admins, (std::vector<Admin>{{"a", ""}}));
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

TEST(Oncall, EveryCutGivesTheSameOutcome) {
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
                Oncall reader;
                Copied copied;
                reader.read(c.body, copied);
                getLists(reader);
              }),
              c.line);
  }
}

TEST(GetLists, ReturnsWhenTheBodyIsARoster) {
  Oncall reader;
  Copied copied;
  reader.read(R"([{"email":"a@example.org"}])", copied);
  getLists(reader);
  SUCCEED() << "the run goes on";
}

}  // namespace
}  // namespace dutylamp
