// Quoting bytes from outside: whatever they hold, a quoted text is
// printable ASCII without '|' and says exactly which bytes came, and a
// report-safe text keeps all but its control bytes and '|' as they came.
// Lines built from either can never be split, cut short for a scheduler
// or forged by what a peer sends.
#include "dutylamp/base/quote.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace dutylamp {
namespace {

// Every byte value once, from 0x00 to 0xff.
std::string everyByte() {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
  return bytes;
}

bool isPrintableAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7f;
}

// What a report line cannot carry raw: a control byte ends or garbles the
// line, and a scheduler takes what follows a '|' for performance data.
bool breaksReportLine(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f || c == '|';
}

// Reads back what appendQuoted wrote between the quotes, by the escapes it
// promises; std::nullopt for anything that is not such a text.
std::optional<std::string> unquote(std::string_view text, char quote) {
  if (text.size() < 2 || text.front() != quote || text.back() != quote) return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == quote) return std::nullopt;  // an unescaped quote would end the text early
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    const char escaped = text[i];
    if (escaped == quote || escaped == '\\') {
      out.push_back(escaped);
    } else if (escaped == 't' || escaped == 'n' || escaped == 'r') {
      out.push_back(escaped == 't' ? '\t' : escaped == 'n' ? '\n' : '\r');
    } else if (escaped == 'x' && i + 2 < text.size()) {
      const std::string_view digits = "0123456789abcdef";
      const std::size_t high = digits.find(text[i + 1]);
      const std::size_t low = digits.find(text[i + 2]);
      if (high == std::string_view::npos || low == std::string_view::npos) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

TEST(Quoted, ShowsAnyBytesAsPrintableAsciiThatReadsBackToThem) {
  const struct {
    const char* name;
    std::string bytes;
    char quote;
  } kCases[] = {
      {"every byte", everyByte(), '\''},
      {"every byte between double quotes", everyByte(), '"'},
      {"a forged second line", "404 Gone\r\nOK: all is well", '\''},
      {"forged performance data", "404 Gone | entries=0;;;0", '\''},
      {"quotes and backslashes", R"('\'"\\x41")", '\''},
      {"UTF-8", "B\xc3\xa4r \xe2\x82\xac", '\''},
      {"empty", "", '\''},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = dutylamp::quoted(c.bytes, c.quote);
    for (const char ch : text) ASSERT_TRUE(isPrintableAscii(ch) && ch != '|') << text;
    EXPECT_EQ(unquote(text, c.quote), c.bytes) << text;
  }
}

TEST(Quoted, WritesEachKindOfByteItsOwnWay) {
  const struct {
    const char* bytes;
    const char* text;
  } kCases[] = {
      {"plain text ~", "'plain text ~'"},
      {"it's", R"('it\'s')"},
      {"a\\b", R"('a\\b')"},
      {"say \"x\"", R"('say "x"')"},  // only the quote in use is escaped
      {"\t\n\r", R"('\t\n\r')"},
      {"\x01\x1f\x7f", R"('\x01\x1f\x7f')"},
      {"ops|team", R"('ops\x7cteam')"},       // the one printable byte a report line reserves
      {"\xc3\xa4\xff", R"('\xc3\xa4\xff')"},  // lower-case hex
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dutylamp::quoted(c.bytes), c.text);
  }
  EXPECT_EQ(dutylamp::quoted("it's", '"'), R"("it's")");
  std::string out = "prefix ";
  appendQuoted(out, "x\n");
  EXPECT_EQ(out, R"(prefix 'x\n')");
}

TEST(Quoted, ShowsOnlyTheFirstBytesOfALongText) {
  EXPECT_EQ(dutylamp::quoted("abcdef", '\'', 3), "'abc'...");
  EXPECT_EQ(dutylamp::quoted("abc", '\'', 3), "'abc'");  // nothing left out, no dots
  EXPECT_EQ(dutylamp::quoted("\n\n\n\n", '\'', 2),
            R"('\n\n'...)");  // counted in bytes, not in escapes
  EXPECT_EQ(dutylamp::quoted("abc", '\'', 0), "''...");
}

TEST(ReportSafe, KeepsAllButControlBytesAndPipesAsTheyCame) {
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } kCases[] = {
      {"no control", "a@example.org 'x' \\ \"y\"", "a@example.org 'x' \\ \"y\""},
      {"a forged second line", "a@example.org\r\nOK: fine", R"(a@example.org\x0d\x0aOK: fine)"},
      {"a pipe ending the text early, and forged performance data",
       "ops|team@example.org | stale=0;;0;0", R"(ops\x7cteam@example.org \x7c stale=0;;0;0)"},
      {"every other printable byte", " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{}~",
       " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{}~"},
      {"tab, NUL and DEL", std::string("\t\0\x7f", 3), R"(\x09\x00\x7f)"},
      {"UTF-8 stays", "B\xc3\xa4r", "B\xc3\xa4r"},
      {"empty", "", ""},
      {"high bytes beside the bounds, a word of them", "\x80\x9f\xa0\xff\x20\x7e\x21\x80 ",
       "\x80\x9f\xa0\xff\x20\x7e\x21\x80 "},
      {"a control after high bytes", "\xff\xff\xff\xff\xff\xff\xff\x1f\xff",
       "\xff\xff\xff\xff\xff\xff\xff\\x1f\xff"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string out = "> ";
    appendReportSafe(out, c.bytes);
    EXPECT_EQ(out, "> " + c.text);
    EXPECT_EQ(reportSafe(c.bytes), c.text);
    EXPECT_EQ(reportSafeSize(c.bytes), c.text.size());
  }
  // Whatever comes, no byte is left to break the line.
  const std::string out = reportSafe(everyByte());
  for (const char ch : out) ASSERT_FALSE(breaksReportLine(ch)) << static_cast<int>(ch);
  EXPECT_EQ(reportSafeSize(everyByte()), out.size());
}

// The text is searched several bytes at a time: a byte to escape must be
// found wherever it stands, in the first, a middle or the last of those
// steps and in the bytes left over after them, and no other byte taken
// for one.
TEST(ReportSafe, FindsEachByteWhereverItStands) {
  for (std::size_t size = 1; size <= 17; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int value = 0; value < 256; ++value) {
        std::string bytes(size, 'a');
        bytes[at] = static_cast<char>(value);
        std::string expected = bytes;
        if (breaksReportLine(static_cast<char>(value))) {
          char escape[5];
          std::snprintf(escape, sizeof escape, "\\x%02x", value);
          expected.replace(at, 1, escape);
        }
        std::string out;
        appendReportSafe(out, bytes);
        ASSERT_EQ(out, expected) << size << " bytes, " << value << " at " << at;
        ASSERT_EQ(reportSafeSize(bytes), expected.size()) << size << " bytes, " << at;
      }
    }
  }
}

}  // namespace
}  // namespace dutylamp
