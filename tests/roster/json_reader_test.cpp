// The JSON reader: which texts pass, the description of each kind of syntax
// error, how strings decode, and nesting far deeper than any call stack.
#include "dutylamp/roster/json_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace dutylamp {
namespace {

using namespace std::string_literals;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(CheckJsonSyntax, AcceptsValidTexts) {
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"empty array", "[]"},
      {"empty object", "{}"},
      {"white space around", " \t\r\n[ ]\n\r\t "},
      {"lone scalars", "-0"},
      {"exponent with sign", "1E+2"},
      {"zero exponent", "0e1"},
      {"fraction and exponent", "[-12.50e-03, 0.0, 10E9]"},
      {"number of any size", "123456789012345678901234567890.5e999999999999999999"},
      {"literals", "[true,false,null]"},
      {"nested members", "{\"a\" : [1, {\"b\":{}} , \"c\"], \"\":\"\"}"},
      {"all escapes", R"("\"\\\/\b\f\n\r\t\u00e9\uABCD")"},
      {"lone surrogate escape", R"("\uDC00\uD800")"},
      {"invalid UTF-8 in a string", "\"\xFF\xC0\x80\xED\xA0\x80\""},
      {"DEL is no control byte", "\"\x7F\""},
      {"duplicate keys", R"({"a":1,"a":2})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = checkJsonSyntax(c.text);
    EXPECT_TRUE(result.has_value()) << result.error();
  }
}

TEST(CheckJsonSyntax, DescribesTheFirstError) {
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } kCases[] = {
      {"empty", "", "unexpected end of the input"},
      {"white space only", " \t\r\n", "unexpected end of the input"},
      {"cut in an array", "[1,", "unexpected end of the input"},
      {"unclosed array", "[1", "unexpected end of the input"},
      {"unclosed object", "{\"a\":1", "unexpected end of the input"},
      {"cut after a key", "{\"a\"", "unexpected end of the input"},
      {"unclosed string", "\"abc", "unexpected end of the input"},
      {"cut in an escape", "\"\\u12", "unexpected end of the input"},
      {"cut in a literal", "tru", "unexpected end of the input"},
      {"cut in a number", "-", "unexpected end of the input"},
      {"cut after a point", "1.", "unexpected end of the input"},
      {"trailing byte", "[1]x", "unexpected byte 'x' after the document's value"},
      {"second value", "[1] [2]", "unexpected byte '[' after the document's value"},
      {"leading zero", "01", "unexpected byte '1' after the document's value"},
      {"byte order mark", "\xEF\xBB\xBF[]", "unexpected byte '\\xef' where a value should begin"},
      {"NUL byte", "[1]\0"s, "unexpected byte '\\x00' after the document's value"},
      {"not a value", "x", "unexpected byte 'x' where a value should begin"},
      {"plus sign", "+1", "unexpected byte '+' where a value should begin"},
      {"point first", ".5", "unexpected byte '.' where a value should begin"},
      {"NaN", "NaN", "unexpected byte 'N' where a value should begin"},
      {"capital True", "[True]", "unexpected byte 'T' where a value or ']' should begin"},
      {"trailing comma in array", "[1,}", "unexpected byte '}' where a value should begin"},
      {"form feed is no white space", "[\f]",
       "unexpected byte '\\x0c' where a value or ']' should begin"},
      {"vertical tab", "[1,\v2]", "unexpected byte '\\x0b' where a value should begin"},
      {"object closed by bracket", "{]",
       "unexpected byte ']' where a member key or '}' should begin"},
      {"unquoted key", "{a:1}", "unexpected byte 'a' where a member key or '}' should begin"},
      {"trailing comma in object", "{\"a\":1,}",
       "unexpected byte '}' where a member key should begin"},
      {"missing colon", "{\"a\" 1}", "unexpected byte '1' where ':' should follow a member key"},
      {"array closes object", "{\"a\":1]",
       "unexpected byte ']' where ',' or '}' should follow an object member"},
      {"object closes array", "[1}",
       "unexpected byte '}' where ',' or ']' should follow an array element"},
      {"leading zero in array", "[01]",
       "unexpected byte '1' where ',' or ']' should follow an array element"},
      {"minus alone", "[-]", "unexpected byte ']' in a number, where a digit should be"},
      {"point without digits", "[1.]", "unexpected byte ']' in a number, where a digit should be"},
      {"exponent without digits", "[1e+]",
       "unexpected byte ']' in a number, where a digit should be"},
      {"minus then point", "-.5", "unexpected byte '.' in a number, where a digit should be"},
      {"broken literal", "[tru]", "unexpected byte ']' in the literal true"},
      {"broken null", "nul1", "unexpected byte '1' in the literal null"},
      {"control byte in a string", "\"a\x01\"",
       "unexpected byte '\\x01' in a string, where control bytes must be escaped"},
      {"raw line feed in a string", "[\"a\nb\"]",
       "unexpected byte '\\n' in a string, where control bytes must be escaped"},
      {"unknown escape", "\"\\x\"",
       "unexpected byte 'x' after '\\' in a string, where an escape should be"},
      {"capital U escape", "\"\\U0041\"",
       "unexpected byte 'U' after '\\' in a string, where an escape should be"},
      {"escaped raw byte", "\"\\\xE5\"",
       "unexpected byte '\\xe5' after '\\' in a string, where an escape should be"},
      {"bad hex digit", "\"\\u12G4\"",
       "unexpected byte 'G' in a \\u escape, where a hex digit should be"},
      {"short hex", "\"\\u12\"",
       "unexpected byte '\"' in a \\u escape, where a hex digit should be"},
      {"broken escape after high surrogate", "\"\\uD800\\u1x\"",
       "unexpected byte 'x' in a \\u escape, where a hex digit should be"},
      {"first error wins", "[x, \"\\q\"", "unexpected byte 'x' where a value or ']' should begin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = checkJsonSyntax(c.text);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
  }
}

TEST(JsonReader, HandsOutTokensInDocumentOrder) {
  JsonReader reader(R"( {"a" : [1, "b", true, false, null, {}], "c\n": -2 } )");
  const std::vector<JsonToken> expected = {
      JsonToken::kBeginObject, JsonToken::kKey,       JsonToken::kBeginArray, JsonToken::kNumber,
      JsonToken::kString,      JsonToken::kTrue,      JsonToken::kFalse,      JsonToken::kNull,
      JsonToken::kBeginObject, JsonToken::kEndObject, JsonToken::kEndArray,   JsonToken::kKey,
      JsonToken::kNumber,      JsonToken::kEndObject, JsonToken::kEnd,        JsonToken::kEnd,
  };
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const JsonToken token = reader.next();
    ASSERT_EQ(token, expected[i]);
    if (token == JsonToken::kKey || token == JsonToken::kString) texts.emplace_back(reader.text());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c\n"}));
}

TEST(JsonReader, RepeatsAnErrorOnEveryLaterRead) {
  JsonReader reader("[1 2]");
  EXPECT_EQ(reader.next(), JsonToken::kBeginArray);
  EXPECT_EQ(reader.next(), JsonToken::kNumber);
  EXPECT_EQ(reader.next(), JsonToken::kError);
  EXPECT_EQ(reader.next(), JsonToken::kError);
  EXPECT_EQ(reader.skipRest(), JsonToken::kError);
  EXPECT_EQ(reader.error(), "unexpected byte '2' where ',' or ']' should follow an array element");
}

// The decoded text of a document that is one string, and whether it is a
// view of the input.
struct Decoded {
  std::string text;
  bool verbatim;
};
Decoded decodeString(const std::string& json) {
  JsonReader reader(json);
  EXPECT_EQ(reader.next(), JsonToken::kString) << reader.error();
  Decoded decoded{std::string(reader.text()), reader.textIsVerbatim()};
  if (decoded.verbatim) {
    EXPECT_GE(reader.text().data(), json.data());
    EXPECT_LE(reader.text().data() + reader.text().size(), json.data() + json.size());
  }
  EXPECT_EQ(reader.next(), JsonToken::kEnd) << reader.error();
  return decoded;
}

TEST(JsonReader, DecodesStrings) {
  const struct {
    const char* name;
    std::string json;
    std::string text;
    bool verbatim;
  } kCases[] = {
      {"empty", R"("")", "", true},
      {"ASCII", R"("alice@example.org")", "alice@example.org", true},
      {"valid UTF-8 of every length",
       "\"\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"",
       "\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
      {"simple escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t", false},
      {"unicode escape either case", R"("\u00e9\u00E9\u20aC")", "\xC3\xA9\xC3\xA9\xE2\x82\xAC",
       false},
      {"escaped NUL", R"("a\u0000b")", "a\0b"s, false},
      {"surrogate pair", R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E", false},
      {"highest pair", R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF", false},
      {"high surrogate then text", R"("\uD834x")", kFffd + "x", false},
      {"high surrogate at the end", R"("\uD834")", kFffd, false},
      {"high surrogate then other escape", R"("\uD834\n")", kFffd + "\n", false},
      {"high surrogate then non-surrogate", R"("\uD834\u0041")", kFffd + "A", false},
      {"two highs then a low", R"("\uD834\uD834\uDD1E")", kFffd + "\xF0\x9D\x84\x9E", false},
      {"lone low surrogate", R"("\uDD1E")", kFffd, false},
      {"inverted pair", R"("\uDD1E\uD834")", kFffd + kFffd, false},
      {"cut sequence then ASCII", "\"\xE2\x82\x40\"", kFffd + kFffd + "@", false},
      {"encoded surrogate", "\"\xED\xA0\x80\"", kFffd + kFffd + kFffd, false},
      {"overlong two bytes", "\"\xC0\xAF\"", kFffd + kFffd, false},
      {"overlong three bytes", "\"\xE0\x80\xAF\"", kFffd + kFffd + kFffd, false},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", kFffd + kFffd + kFffd + kFffd, false},
      {"five-byte form", "\"\xF8\x88\x80\x80\x80\"", kFffd + kFffd + kFffd + kFffd + kFffd, false},
      {"lone continuation", "\"a\x80z\"", "a" + kFffd + "z", false},
      {"Latin-1", "\"caf\xE9\"", "caf" + kFffd, false},
      {"cut at the closing quote", "\"\xF0\x9F\x98\"", kFffd + kFffd + kFffd, false},
      {"repair then escape then valid", "\"\xFF\\t\xC3\xA9\"", kFffd + "\t\xC3\xA9", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = decodeString(c.json);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.verbatim, c.verbatim);
  }
}

// The word-at-a-time scan must find a byte wherever it falls in a word, also
// next to bytes that differ from it by one (where borrows go wrong).
TEST(JsonReader, FindsSpecialBytesAtEveryOffset) {
  for (std::size_t offset = 0; offset < 20; ++offset) {
    SCOPED_TRACE(offset);
    const std::string before(offset, '!');  // '!' is '"' + 1
    EXPECT_EQ(decodeString("\"" + before + "\\n" + "xyzxyzxyz\"").text, before + "\nxyzxyzxyz");
    EXPECT_EQ(decodeString("\"" + before + "\xC3\xA9" + "xyzxyzxyz\"").text,
              before + "\xC3\xA9xyzxyzxyz");
    EXPECT_EQ(decodeString("\"" + before + "\xFF" + "xyzxyzxyz\"").text,
              before + kFffd + "xyzxyzxyz");
    EXPECT_EQ(decodeString("\"" + before + "\"").text, before);

    const auto control = checkJsonSyntax("\"" + before + "\x1F" + "xyzxyzxyz\"");
    ASSERT_FALSE(control.has_value());
    EXPECT_EQ(control.error(),
              "unexpected byte '\\x1f' in a string, where control bytes must be escaped");
  }
}

TEST(JsonReader, TenMillionOpenBracketsEndInAnError) {
  const auto result = checkJsonSyntax(std::string(10'000'000, '['));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "unexpected end of the input");
}

// Arrays and objects interleaved a hundred thousand deep: every level's kind
// must come back right when its closing bracket arrives.
TEST(JsonReader, KeepsTheKindOfEveryLevel) {
  constexpr std::size_t kDepth = 100'000;
  std::string open;
  std::string close;
  for (std::size_t level = 0; level < kDepth; ++level) {
    const bool object = level % 3 == 1 || level % 67 == 0;
    open += object ? "{\"k\":" : "[";
    close.insert(close.begin(), object ? '}' : ']');
  }
  const std::string valid = open + "0" + close;
  EXPECT_TRUE(checkJsonSyntax(valid).has_value());

  // Level 64 (a word boundary of the stack) is an object; close it as an array.
  std::string swapped = valid;
  const std::size_t at = swapped.size() - 1 - 64;
  ASSERT_EQ(swapped[at], '}');
  swapped[at] = ']';
  const auto result = checkJsonSyntax(swapped);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "unexpected byte ']' where ',' or '}' should follow an object member");
}

// Every scan a reader can be asked for; one the processor lacks falls back
// to the widest it has, which is then compared twice.
constexpr JsonScan kScans[] = {JsonScan::kSse2, JsonScan::kWord};

// A token with its text (a key's or string's decoded text, an error's
// description), in the order a document yields them.
struct Event {
  JsonToken token;
  std::string text;
  friend bool operator==(const Event&, const Event&) = default;
};

// What readFlatElement took: objects read whole, members read in one go.
struct FlatCounts {
  std::size_t wholeObjects = 0;
  std::size_t members = 0;
};

// The events of `json` read with `scan`, token by token or, with
// `flatElements`, taking what readFlatElement reads in one go (counted in
// `counts`) as the tokens of its members.
std::vector<Event> eventsOf(std::string_view json, JsonScan scan, bool flatElements,
                            FlatCounts& counts) {
  JsonReader reader(json, scan);
  std::vector<Event> events;
  std::array<JsonReader::FlatMember, 3> members;  // small, to meet the limit
  for (;;) {
    if (flatElements) {
      if (const auto flat = reader.readFlatElement(members)) {
        counts.members += flat->members;
        events.push_back({JsonToken::kBeginObject, ""});
        for (std::size_t i = 0; i < flat->members; ++i) {
          const JsonReader::FlatMember& m = members[i];
          events.push_back({JsonToken::kKey, m.keyIsVerbatim
                                                 ? std::string(m.key)
                                                 : std::string(reader.decodeFlatText(m.key))});
          std::string text;
          if (m.value == JsonToken::kString) {
            text = m.textIsVerbatim ? m.text : reader.decodeFlatText(m.text);
          }
          events.push_back({m.value, text});
        }
        if (flat->complete) {
          ++counts.wholeObjects;
          events.push_back({JsonToken::kEndObject, ""});
          continue;
        }
      }
    }
    const JsonToken token = reader.next();
    std::string text;
    if (token == JsonToken::kKey || token == JsonToken::kString) text = reader.text();
    if (token == JsonToken::kError) text = reader.error();
    events.push_back({token, text});
    if (token == JsonToken::kEnd || token == JsonToken::kError) return events;
  }
}

// Reading an element in one go must give exactly the tokens of reading it
// token by token, and must hand over to the token reader, right after the
// last member it read, whatever it cannot read: a nested value, a member
// past the limit, a syntax error.
TEST(JsonReaderFlatElements, GiveTheTokensOfReadingTokenByToken) {
  const struct {
    const char* name;
    std::string json;
    std::size_t wholeObjects;
    std::size_t members;  // read in one go, in whole objects or not
  } kCases[] = {
      {"compact", R"([{"a":"x","b":true,"c":null},{"d":false},{}])", 3, 4},
      {"white space everywhere", " [ { \"a\" \t:\r\n\"x\" , \"n\" : -1.5e+3 } , {} , { } ] ", 3, 2},
      {"numbers", R"([{"a":0,"b":-0.5,"c":12e3}, {"a":1E-2}])", 2, 4},
      {"escapes and repairs", "[{\"\\u0065\":\"a\\n\\u00e9\\uD834\\uDD1E\\\"\xFF\"}]", 1, 1},
      {"raw UTF-8", "[{\"k\xC3\xA9\":\"\xF0\x9F\x98\x80\"}]", 1, 1},
      {"past the limit", R"([{"a":1,"b":2,"c":3},{"a":1,"b":2,"c":3,"d":4}])", 1, 6},
      {"nested values", R"([{"a":[1]},{"a":"x","b":{"c":1},"d":2},{"a":"x"}])", 1, 2},
      {"not an object", R"([1,"x",null,[],{"a":1}])", 1, 1},
      {"nested arrays", R"([[{"a":1}],{"b":2}])", 2, 2},
      {"top level object", R"({"a":"x"})", 0, 0},
      {"object in an object", R"({"a":{"b":1}})", 0, 0},
      // Syntax errors, reported by the token reader after the members
      // before them.
      {"control byte", "[{\"a\":\"x\x01\"}]", 0, 0},
      {"bad escape", R"([{"a":1,"b":"\q"}])", 0, 1},
      {"short hex", R"([{"a":"\u12"}])", 0, 0},
      {"bad hex after a high surrogate", R"([{"a":"\uD800\u12x4"}])", 0, 0},
      {"missing colon", R"([{"a" "x"}])", 0, 0},
      {"trailing comma", R"([{"a":1,}])", 0, 1},
      {"bad literal", R"([{"a":tru}])", 0, 0},
      {"capital literal", R"([{"a":True}])", 0, 0},
      {"bad number", R"([{"a":01}])", 0, 1},
      {"byte after a literal", R"([{"a":truex}])", 0, 1},
      {"minus alone", R"([{"a":-}])", 0, 0},
      {"cut in a string", R"([{"a":"x)", 0, 0},
      {"cut after a value", R"([{"a":1)", 0, 1},
      {"cut after a comma", R"([{"a":1,)", 0, 1},
      {"cut after the brace", R"([{)", 0, 0},
      {"unquoted key", R"([{a:1}])", 0, 0},
      {"after a good element", R"([{"a":1},{"b":2]])", 1, 2},
      {"comma missing between elements", R"([{"a":1}{"b":2}])", 1, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FlatCounts none;
    const std::vector<Event> expected = eventsOf(c.json, JsonScan::kWord, false, none);
    for (const JsonScan scan : kScans) {
      SCOPED_TRACE(static_cast<int>(scan));
      FlatCounts counts;
      EXPECT_EQ(eventsOf(c.json, scan, true, counts), expected);
      EXPECT_EQ(counts.wholeObjects, c.wholeObjects);
      EXPECT_EQ(counts.members, c.members);
    }
  }
}

TEST(JsonReaderFlatElements, HandsOutTheBytesOfNumbersAndLiterals) {
  JsonReader reader(R"([{"n":-12.5e-3,"t":true,"f":false,"z":null,"s":"\u0041"}])");
  ASSERT_EQ(reader.next(), JsonToken::kBeginArray);
  std::array<JsonReader::FlatMember, 8> members;
  const auto flat = reader.readFlatElement(members);
  ASSERT_TRUE(flat.has_value());
  ASSERT_EQ(flat->members, 5U);
  EXPECT_TRUE(flat->complete);
  const struct {
    JsonToken value;
    std::string_view text;
    bool verbatim;
  } kExpected[] = {{JsonToken::kNumber, "-12.5e-3", true},
                   {JsonToken::kTrue, "true", true},
                   {JsonToken::kFalse, "false", true},
                   {JsonToken::kNull, "null", true},
                   {JsonToken::kString, "\\u0041", false}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(members[i].value, kExpected[i].value);
    EXPECT_EQ(members[i].text, kExpected[i].text);
    EXPECT_EQ(members[i].textIsVerbatim, kExpected[i].verbatim);
  }
  EXPECT_EQ(reader.decodeFlatText(members[4].text), "A");
  EXPECT_EQ(reader.next(), JsonToken::kEndArray);
  EXPECT_EQ(reader.next(), JsonToken::kEnd);
}

// Each scan must find a byte wherever it falls in its word or vector, over
// several of them, and stop at the input's end.
TEST(JsonReaderFlatElements, FindSpecialBytesAtEveryOffsetInEveryScan) {
  const struct {
    const char* name;
    std::string special;
    std::string text;  // decoded, or empty when the element is declined
    bool verbatim;
  } kSpecials[] = {
      {"escape", "\\n", "\n", false},      {"UTF-8", "\xC3\xA9", "\xC3\xA9", true},
      {"bad byte", "\xFF", kFffd, false},  {"control byte", "\x1F", "", false},
      {"end of the string", "", "", true},
  };
  for (const JsonScan scan : kScans) {
    for (const auto& special : kSpecials) {
      for (std::size_t offset = 0; offset < 70; ++offset) {
        SCOPED_TRACE(std::to_string(static_cast<int>(scan)) + " " + special.name + " at " +
                     std::to_string(offset));
        const std::string before(offset, '!');  // '!' is '"' + 1
        const std::string after = special.special.empty() ? "" : "xyzxyzxyz";
        const std::string json = "[{\"k\":\"" + before + special.special + after + "\"}]";
        JsonReader reader(json, scan);
        ASSERT_EQ(reader.next(), JsonToken::kBeginArray);
        std::array<JsonReader::FlatMember, 1> members;
        const auto flat = reader.readFlatElement(members);
        ASSERT_TRUE(flat.has_value());
        if (special.name == std::string("control byte")) {
          EXPECT_EQ(flat->members, 0U);
          EXPECT_FALSE(flat->complete);
          continue;
        }
        ASSERT_EQ(flat->members, 1U);
        EXPECT_TRUE(flat->complete);
        const JsonReader::FlatMember& m = members[0];
        EXPECT_EQ(m.textIsVerbatim, special.verbatim);
        const std::string decoded(m.textIsVerbatim ? m.text : reader.decodeFlatText(m.text));
        EXPECT_EQ(decoded, before + special.text + after);
      }
    }
    // Cut short at every length: never whole, never read past the end.
    const std::string whole = R"([{"key":")" + std::string(80, 'v') + R"("}])";
    for (std::size_t length = 0; length < whole.size() - 1; ++length) {
      SCOPED_TRACE(length);
      const std::string cut = whole.substr(0, length);  // its own block, for the sanitizers
      JsonReader reader(cut, scan);
      if (reader.next() != JsonToken::kBeginArray) continue;
      std::array<JsonReader::FlatMember, 1> members;
      const auto flat = reader.readFlatElement(members);
      EXPECT_TRUE(!flat.has_value() || !flat->complete);
    }
  }
}

}  // namespace
}  // namespace dutylamp
