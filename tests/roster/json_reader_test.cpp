// The streaming JSON reader: which texts pass, the description of each kind
// of syntax error, what the handler hears and how strings decode, skipped
// values, and nesting far deeper than any call stack. Every text is read
// whole, byte by byte and in random cuts, which must all give the same.
#include "dutylamp/roster/json_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/pieces.hpp"

namespace dutylamp {
namespace {

using namespace std::string_literals;
using testing::Cut;
using testing::kEveryCut;

const std::string kFffd = "\xEF\xBF\xBD";

[[nodiscard]] std::string nameOf(JsonValue kind) {
  switch (kind) {
    case JsonValue::kString:
      return "string";
    case JsonValue::kNumber:
      return "number";
    case JsonValue::kTrue:
      return "true";
    case JsonValue::kFalse:
      return "false";
    case JsonValue::kNull:
      return "null";
    case JsonValue::kObject:
      return "object";
    case JsonValue::kArray:
      break;
  }
  return "array";
}

// What a Recorder answers kSkip for.
struct Skips {
  bool containers;
  bool strings;
};
constexpr Skips kReadAll{false, false};
constexpr Skips kSkipContainers{true, false};
constexpr Skips kSkipStrings{false, true};
constexpr Skips kSkipAll{true, true};

// Writes down what the reader tells it, one line an event; skips the
// containers and strings it is told to.
struct Recorder {
  Skips skips = kReadAll;
  std::string log;
  bool textsInPiece = true;  // every key and string handed out as a view of its piece

  JsonRead onValue(JsonValue kind) {
    log += "value " + nameOf(kind) + "\n";
    const bool container = kind == JsonValue::kObject || kind == JsonValue::kArray;
    if ((container && skips.containers) || (kind == JsonValue::kString && skips.strings)) {
      return JsonRead::kSkip;
    }
    return JsonRead::kRead;
  }
  void onKey(std::string_view key, bool inPiece) {
    log.append("key ").append(key).append("\n");
    textsInPiece = textsInPiece && inPiece;
  }
  void onString(std::string_view text, bool inPiece) {
    log.append("string ").append(text).append("\n");
    textsInPiece = textsInPiece && inPiece;
  }
  void onEnd() { log += "end\n"; }
};

// Everything a reading of `json` gave: its events, then "ok" or the error.
struct Reading {
  std::string log;
  bool textsInPiece;
};
template <class AnyRecorder = Recorder>
Reading readingOf(std::string_view json, Cut cut, Skips skips = kReadAll, std::uint32_t seed = 1) {
  AnyRecorder recorder;
  recorder.skips = skips;
  JsonReader<AnyRecorder> reader(recorder);
  testing::feedPieces(json, cut, seed, [&](std::string_view piece) { reader.read(piece); });
  reader.finish();
  recorder.log += reader.failed() ? "error: " + reader.error() : "ok";
  return {recorder.log, recorder.textsInPiece};
}

// The reading of `json`, after checking that every cut gives the same.
template <class AnyRecorder = Recorder>
std::string readEveryWay(std::string_view json, Skips skips = kReadAll) {
  const std::string whole = readingOf<AnyRecorder>(json, Cut::kWhole, skips).log;
  EXPECT_EQ(readingOf<AnyRecorder>(json, Cut::kByteByByte, skips).log, whole) << "byte by byte";
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    EXPECT_EQ(readingOf<AnyRecorder>(json, Cut::kRandom, skips, seed).log, whole)
        << "random cuts " << seed;
  }
  return whole;
}

// The last line of a reading: "ok" or the error.
std::string outcomeOf(const std::string& reading) {
  const std::size_t lastLine = reading.rfind('\n');
  return lastLine == std::string::npos ? reading : reading.substr(lastLine + 1);
}

TEST(JsonReader, AcceptsValidTexts) {
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"empty array", "[]"},
      {"empty object", "{}"},
      {"white space around", " \t\r\n[ ]\n\r\t "},
      {"lone scalars", "-0"},
      {"number at the end", "12"},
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
    EXPECT_EQ(outcomeOf(readEveryWay(c.text)), "ok");
    EXPECT_EQ(outcomeOf(readEveryWay(c.text, kSkipAll)), "ok");
  }
}

TEST(JsonReader, DescribesTheFirstError) {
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
      {"cut after a backslash", "\"\\", "unexpected end of the input"},
      {"cut after a high surrogate", "\"\\uD800", "unexpected end of the input"},
      {"cut in a UTF-8 sequence", "\"\xE2\x82", "unexpected end of the input"},
      {"cut in a literal", "tru", "unexpected end of the input"},
      {"cut in a number", "-", "unexpected end of the input"},
      {"cut after a point", "1.", "unexpected end of the input"},
      {"cut after an exponent", "1e", "unexpected end of the input"},
      {"cut after its sign", "1e-", "unexpected end of the input"},
      {"number in an open array", "[12", "unexpected end of the input"},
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
      {"member without a value", "{\"a\":}", "unexpected byte '}' where a value should begin"},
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
      {"broken false", "fals", "unexpected end of the input"},
      {"broken null", "nul1", "unexpected byte '1' in the literal null"},
      {"false broken in its last byte", "[falsy]", "unexpected byte 'y' in the literal false"},
      {"true broken inside", "[trUe]", "unexpected byte 'U' in the literal true"},
      {"null broken in its last byte", "[nulL]", "unexpected byte 'L' in the literal null"},
      {"false cut by a bracket", "[fals]", "unexpected byte ']' in the literal false"},
      {"control byte in a string", "\"a\x01\"",
       "unexpected byte '\\x01' in a string, where control bytes must be escaped"},
      {"raw line feed in a string", "[\"a\nb\"]",
       "unexpected byte '\\n' in a string, where control bytes must be escaped"},
      {"control byte after UTF-8", "\"\xC3\xA9\x1F\"",
       "unexpected byte '\\x1f' in a string, where control bytes must be escaped"},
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
      {"bad escape after high surrogate", "\"\\uD800\\q\"",
       "unexpected byte 'q' after '\\' in a string, where an escape should be"},
      {"first error wins", "[x, \"\\q\"", "unexpected byte 'x' where a value or ']' should begin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeOf(readEveryWay(c.text)), "error: "s + c.message);
    // Skipping changes what the handler hears, never the syntax.
    EXPECT_EQ(outcomeOf(readEveryWay(c.text, kSkipAll)), "error: "s + c.message);
  }
}

TEST(JsonReader, TellsTheHandlerInDocumentOrder) {
  EXPECT_EQ(readEveryWay(R"( {"a" : [1, "b", true, false, null, {}], "c\n": -2 } )"),
            "value object\n"
            "key a\n"
            "value array\n"
            "value number\n"
            "value string\nstring b\n"
            "value true\n"
            "value false\n"
            "value null\n"
            "value object\nend\n"
            "end\n"
            "key c\n\n"
            "value number\n"
            "end\n"
            "ok");
  // Up to the error, and nothing after it.
  EXPECT_EQ(readEveryWay("[1 2, 3]"),
            "value array\nvalue number\n"
            "error: unexpected byte '2' where ',' or ']' should follow an array element");
}

// A skipped value is still read for its syntax, but the handler hears
// nothing of it, nor of its closing bracket.
TEST(JsonReader, SaysNothingOfASkippedValue) {
  const std::string json = R"([{"a":[1,{"k":"v"}]},"s",["x"]])";
  EXPECT_EQ(readEveryWay(json, kSkipContainers), "value array\nok");
  EXPECT_EQ(readEveryWay(json, kSkipStrings),
            "value array\nvalue object\nkey a\nvalue array\nvalue number\nvalue object\n"
            "key k\nvalue string\nend\nend\nend\nvalue string\nvalue array\nvalue string\nend\n"
            "end\nok");
  EXPECT_EQ(readEveryWay(R"({"a":[{"b":[1 2]}]})", kSkipContainers),
            "value object\n"
            "error: unexpected byte '2' where ',' or ']' should follow an array element");
}

TEST(JsonReader, DecodesStrings) {
  const struct {
    const char* name;
    std::string json;
    std::string text;
    bool inPiece;  // read whole: the text is a view of the input
  } kCases[] = {
      {"empty", R"("")", "", true},
      {"ASCII", R"("alice@example.org")", "alice@example.org", true},
      {"valid UTF-8 of every length",
       "\"\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"",
       "\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
      {"edges of the UTF-8 ranges", "\"\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\"",
       "\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80", true},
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
      {"overlong four bytes", "\"\xF0\x8F\xBF\xBF\"", kFffd + kFffd + kFffd + kFffd, false},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", kFffd + kFffd + kFffd + kFffd, false},
      {"five-byte form", "\"\xF8\x88\x80\x80\x80\"", kFffd + kFffd + kFffd + kFffd + kFffd, false},
      {"lone continuation", "\"a\x80z\"", "a" + kFffd + "z", false},
      {"Latin-1", "\"caf\xE9\"", "caf" + kFffd, false},
      {"cut at the closing quote", "\"\xF0\x9F\x98\"", kFffd + kFffd + kFffd, false},
      {"cut by a new lead", "\"\xF0\x9F\xC3\xA9\"", kFffd + kFffd + "\xC3\xA9", false},
      {"cut by an escape", "\"\xE2\x82\\n\"", kFffd + kFffd + "\n", false},
      {"repair then escape then valid", "\"\xFF\\t\xC3\xA9\"", kFffd + "\t\xC3\xA9", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string expected = "value string\nstring " + c.text + "\nok";
    EXPECT_EQ(readEveryWay(c.json), expected);
    EXPECT_EQ(readingOf(c.json, Cut::kWhole).textsInPiece, c.inPiece);
    // As a key, the same text.
    EXPECT_EQ(readEveryWay("{" + c.json + ":0}"),
              "value object\nkey " + c.text + "\nvalue number\nend\nok");
  }
}

// A Recorder that tells apart keys of up to five bytes.
struct BoundedRecorder : Recorder {
  static constexpr std::size_t kLongestKey = 5;
};

// Of a longer key the handler hears its first six decoded bytes, however
// the key is written and however long it is, its value comes next as any
// member's, and the whole key is still checked.
TEST(JsonReader, HandsOverAKeyNoFurtherThanOnePastTheLongestTold) {
  std::string escapes;
  for (int at = 0; at < 20'000; ++at) escapes += "\\u0061";
  const struct {
    const char* name;
    std::string key;   // as written between its quotes
    std::string told;  // what onKey hears, or the error
  } kCases[] = {
      {"shorter", "abcd", "key abcd"},
      {"the longest", "abcde", "key abcde"},
      {"the longest, escaped", "\\u0061bcde", "key abcde"},
      {"one past it", "abcdef", "key abcdef"},
      {"two past it", "abcdefg", "key abcdef"},
      {"long", std::string(70'000, 'x'), "key xxxxxx"},
      {"long after a told key", "abcde" + std::string(70'000, 'X'), "key abcdeX"},
      {"long of escapes", escapes, "key aaaaaa"},
      {"escapes after plain bytes", "abcde\\n\\t\\u0041", "key abcde\n"},
      {"a pair across the bound", "abcd\\uD834\\uDD1Exyz", "key abcd\xF0\x9D"},
      {"a lone high surrogate past it", "abcdef\\uD834", "key abcdef"},
      {"UTF-8 across the bound", "abcde\xC3\xA9xyz", "key abcde\xC3"},
      // Its two bytes are taken back for U+FFFD each, the second of which
      // lies past the bound.
      {"broken UTF-8 across the bound", "abcde\xE2\x82Xyz", "key abcde\xEF"},
      {"broken UTF-8 past it", "abcdefg\xE2\x82X", "key abcdef"},
      {"a control byte far past it", std::string(70'000, 'x') + "\x01",
       "error: unexpected byte '\\x01' in a string, where control bytes must be escaped"},
      {"a bad escape far past it", std::string(70'000, 'x') + "\\q",
       "error: unexpected byte 'q' after '\\' in a string, where an escape should be"},
      {"a bad \\u escape far past it", escapes + "\\u00G0",
       "error: unexpected byte 'G' in a \\u escape, where a hex digit should be"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string json = "{\"" + c.key + "\":[1],\"b\":2}";
    const std::string expected =
        c.told.starts_with("error: ")
            ? "value object\n" + c.told
            : "value object\n" + c.told +
                  "\nvalue array\nvalue number\nend\nkey b\nvalue number\nend\nok";
    EXPECT_EQ(readEveryWay<BoundedRecorder>(json), expected);
  }
}

// Only a string that begins and ends in one piece, needing no decoding,
// can be handed out as a view of it.
TEST(JsonReader, HandsOutAViewOnlyOfAStringWithinOnePiece) {
  Recorder recorder;
  JsonReader<Recorder> reader(recorder);
  const std::string first = R"(["whole", "spl)";
  const std::string second = R"(it"])";
  reader.read(first);
  EXPECT_TRUE(recorder.textsInPiece);
  reader.read(second);
  EXPECT_FALSE(recorder.textsInPiece);
  reader.finish();
  EXPECT_FALSE(reader.failed()) << reader.error();
  EXPECT_EQ(recorder.log,
            "value array\nvalue string\nstring whole\nvalue string\nstring split\nend\n");
}

// Both scans must find a byte wherever it falls in a word or vector, also
// next to bytes that differ from it by one (where borrows go wrong).
TEST(StringScan, BothWaysFindTheSameByteAtEveryOffset) {
  const char kSpecials[] = {'"', '\\', '\x00', '\x1F', '\x80', '\xFF'};
  for (std::size_t offset = 0; offset < 40; ++offset) {
    for (const char special : kSpecials) {
      SCOPED_TRACE(std::to_string(offset) + " " +
                   std::to_string(static_cast<unsigned char>(special)));
      // '!' is '"' + 1, ']' is '\\' + 1, ' ' is 0x1F + 1, 0x7F is 0x80 - 1.
      std::string text = std::string(offset / 2, '!') + std::string(offset - offset / 2, '\x7F');
      text += special;
      text += "] !\x7F]";
      const char* const begin = text.data();
      const char* const end = begin + text.size();
      const bool high = static_cast<unsigned char>(special) >= 0x80;
      EXPECT_EQ(json_scan::findSpecialInWords<true>(begin, end), begin + offset);
      EXPECT_EQ(json_scan::findSpecialInWords<false>(begin, end), high ? end : begin + offset);
#if defined(__SSE2__)
      EXPECT_EQ(json_scan::findSpecialSse2<true>(begin, end), begin + offset);
      EXPECT_EQ(json_scan::findSpecialSse2<false>(begin, end), high ? end : begin + offset);
#endif
      // Stops at the end when there is none.
      EXPECT_EQ(json_scan::findSpecialInWords<true>(begin, begin + offset), begin + offset);
#if defined(__SSE2__)
      EXPECT_EQ(json_scan::findSpecialSse2<true>(begin, begin + offset), begin + offset);
#endif
    }
  }
}

TEST(JsonReader, FindsSpecialBytesAtEveryOffset) {
  for (std::size_t offset = 0; offset < 40; ++offset) {
    SCOPED_TRACE(offset);
    const std::string before(offset, '!');
    const auto decoded = [](const std::string& text) {
      return "value string\nstring " + text + "\nok";
    };
    EXPECT_EQ(readingOf("\"" + before + "\\n" + "xyzxyzxyz\"", Cut::kWhole).log,
              decoded(before + "\nxyzxyzxyz"));
    EXPECT_EQ(readingOf("\"" + before + "\xC3\xA9" + "xyzxyzxyz\"", Cut::kWhole).log,
              decoded(before + "\xC3\xA9xyzxyzxyz"));
    EXPECT_EQ(readingOf("\"" + before + "\xFF" + "xyzxyzxyz\"", Cut::kWhole).log,
              decoded(before + kFffd + "xyzxyzxyz"));
    EXPECT_EQ(readingOf("\"" + before + "\"", Cut::kWhole).log, decoded(before));
    EXPECT_EQ(readingOf("\"" + before + "\x1F" + "xyzxyzxyz\"", Cut::kWhole).log,
              "value string\n"
              "error: unexpected byte '\\x1f' in a string, where control bytes must be escaped");
  }
}

// A key to expect, and its text.
struct ExpectedKey {
  std::string_view text;
  JsonKey key;
};
constexpr ExpectedKey kEmail{"email", JsonKey("email")};
constexpr ExpectedKey kLongest{"thirteen_byte", JsonKey("thirteen_byte")};  // the longest one

// A Recorder that expects every key to be one key, and counts how often
// the reader found it so.
struct ExpectingRecorder : Recorder {
  const ExpectedKey* expected = &kEmail;
  int expectedKeys = 0;

  [[nodiscard]] const JsonKey* expectedKey() const noexcept { return &expected->key; }
  void onExpectedKey() {
    onKey(expected->text, true);
    ++expectedKeys;
  }
};

// An expected key is taken in one compare only where it is followed by '"'
// and ':' and the piece holds the whole compare; whatever else comes, the
// handler hears just what a handler that expects nothing hears.
TEST(JsonReader, AnExpectedKeyReadsAsAnyOther) {
  const std::string padding = R"("0123456789abcdef")";
  const struct {
    const char* name;
    std::string json;
    int expectedKeys;  // read whole
    const ExpectedKey& expected = kEmail;
  } kCases[] = {
      {"the key", R"({"email":)" + padding + "}", 1},
      {"in members with room for the compare",
       R"({"email":1,"email":)" + padding + R"(,"email":[]})", 2},
      {"the key at the text's end", R"({"email":"a"})", 0},
      {"a prefix of it", R"({"emai":)" + padding + "}", 0},
      {"longer", R"({"emails":)" + padding + "}", 0},
      {"another case", R"({"eMail":)" + padding + "}", 0},
      {"escaped", R"({"\u0065mail":)" + padding + "}", 0},
      {"an escape after it", R"({"email\n":)" + padding + "}", 0},
      {"white space before ':'", R"({"email" :)" + padding + "}", 0},
      {"no ':'", R"({"email",)" + padding + "}", 0},
      {"no value", R"({"email":}                 )", 1},
      {"value cut short", R"({"email":"0123456789)", 1},
      // The compare's last byte is the piece's last and the value's first.
      {"the longest key, then a number", R"({"thirteen_byte":1)", 1, kLongest},
      {"the longest key, then a string", R"({"thirteen_byte":")", 1, kLongest},
      {"the longest key, then a literal", R"({"thirteen_byte":t)", 1, kLongest},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const Cut cut : kEveryCut) {
      for (std::uint32_t seed = 1; seed <= (cut == Cut::kRandom ? 3U : 1U); ++seed) {
        SCOPED_TRACE(testing::nameOf(cut));
        ExpectingRecorder recorder;
        recorder.expected = &c.expected;
        JsonReader<ExpectingRecorder> reader(recorder);
        testing::feedPieces(c.json, cut, seed, [&](std::string_view piece) { reader.read(piece); });
        reader.finish();
        recorder.log += reader.failed() ? "error: " + reader.error() : "ok";
        EXPECT_EQ(recorder.log, readingOf(c.json, Cut::kWhole).log);
        if (cut == Cut::kWhole) {
          EXPECT_EQ(recorder.expectedKeys, c.expectedKeys);
        }
      }
    }
  }
}

// The log of reading `json` in two pieces cut at `cut`, each from a block
// of its own that is overwritten once read, as feedPieces does.
template <class AnyRecorder>
std::string readingInTwo(std::string_view json, std::size_t cut, Skips skips) {
  AnyRecorder recorder;
  recorder.skips = skips;
  JsonReader<AnyRecorder> reader(recorder);
  for (const std::string_view part : {json.substr(0, cut), json.substr(cut)}) {
    const auto piece = std::make_unique<char[]>(part.size());
    std::copy(part.begin(), part.end(), piece.get());
    reader.read(std::string_view(piece.get(), part.size()));
    std::fill_n(piece.get(), part.size(), '\xA5');
  }
  reader.finish();
  return recorder.log + (reader.failed() ? "error: " + reader.error() : "ok");
}

// A piece may end at any byte of any token, after its first piece has been
// read up to there by the token's fast path (a plain string, an expected
// key, a literal compared whole): every cut into two pieces gives the calls
// of the whole text, whether the handler expects keys or not, reads or
// skips.
TEST(JsonReader, ACutAtAnyByteOfAnyTokenGivesTheSameCalls) {
  const struct {
    const char* name;
    std::string json;
  } kCases[] = {
      {"plain strings, one past sixteen bytes",
       R"(["alice@example.org","","0123456789abcdefghij"])"},
      {"keys, expected and not",
       R"({"email":"0123456789abcdef","emails":1,"email" : 2,"email":"x"})"},
      {"one-letter escapes", R"(["\"\\\/\b\f\n\r\t","0123456789abcdefgh\n","\\"])"},
      {"\\u escapes and surrogates",
       R"(["\u00e9\u20AC","\uD834\uDD1E","\uD834x","\uD834\n","\uD834\u0041","\uDD1E"])"},
      {"UTF-8, well-formed and not",
       "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"\xF0\x9F\xC3\xA9\",\"\xE2\x82\x40\xFF\xED\xA0"
       "\x80\",\"\xF0\x9F\x98\"]"},
      {"numbers", "[-0,12.5e-3,0E+1,123,-7.25E10]"},
      {"a number that ends with the text", "-12.5e+3"},
      {"literals", "[true,false,null]"},
      {"containers and white space", R"( { "a" : [ {} , [ ] ] , "b":{"c":[1]} } )"},
      {"an unknown escape", R"(["abc\q"])"},
      {"a broken \\u escape after a high surrogate", R"(["\uD800\u12x"])"},
      {"a control byte after UTF-8", "[\"\xC3\xA9\x01\"]"},
      {"an exponent without digits", "[1.5e]"},
      {"a broken literal", "[fals]"},
      {"no ':' after a key", R"({"email" 1})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const Skips skips : {kReadAll, kSkipStrings, kSkipAll}) {
      const std::string whole = readingOf(c.json, Cut::kWhole, skips).log;
      for (std::size_t cut = 0; cut <= c.json.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(readingInTwo<Recorder>(c.json, cut, skips), whole);
        EXPECT_EQ(readingInTwo<ExpectingRecorder>(c.json, cut, skips), whole);
      }
    }
  }
}

TEST(JsonReader, TenMillionOpenBracketsEndInAnError) {
  const std::string open(10'000'000, '[');
  for (const Cut cut : {Cut::kWhole, Cut::kRandom}) {
    SCOPED_TRACE(testing::nameOf(cut));
    EXPECT_EQ(outcomeOf(readingOf(open, cut, kSkipContainers).log),
              "error: unexpected end of the input");
  }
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
  // Level 64 (a word boundary of the stack) is an object; close it as an array.
  std::string swapped = valid;
  const std::size_t at = swapped.size() - 1 - 64;
  ASSERT_EQ(swapped[at], '}');
  swapped[at] = ']';
  for (const Cut cut : kEveryCut) {
    SCOPED_TRACE(testing::nameOf(cut));
    EXPECT_EQ(outcomeOf(readingOf(valid, cut, kSkipContainers).log), "ok");
    EXPECT_EQ(outcomeOf(readingOf(swapped, cut, kSkipContainers).log),
              "error: unexpected byte ']' where ',' or '}' should follow an object member");
  }
  // Read rather than skipped, every level's end is heard.
  const std::string log = readingOf(valid, Cut::kWhole).log;
  std::size_t ends = 0;
  for (std::size_t found = log.find("end\n"); found != std::string::npos;
       found = log.find("end\n", found + 1)) {
    ++ends;
  }
  EXPECT_EQ(ends, kDepth);
}

// Two descents side by side, each level's kind in the second the other
// one's: the levels the first stored on its way down must not come back on
// the second's way up.
TEST(JsonReader, KeepsTheKindOfEveryLevelOnEachDescent) {
  constexpr std::size_t kDepth = 200;
  const auto descent = [](bool flipped) {
    std::string open;
    std::string close;
    for (std::size_t level = 1; level <= kDepth; ++level) {
      const bool object = (level % 3 == 1 || level % 64 == 0) != flipped;
      open += object ? "{\"k\":" : "[";
      close.insert(close.begin(), object ? '}' : ']');
    }
    return open + "0" + close;
  };
  const std::string json = "[" + descent(false) + "," + descent(true) + "]";
  for (const Cut cut : kEveryCut) {
    SCOPED_TRACE(testing::nameOf(cut));
    EXPECT_EQ(outcomeOf(readingOf(json, cut, kSkipContainers).log), "ok");
  }
}

}  // namespace
}  // namespace dutylamp
