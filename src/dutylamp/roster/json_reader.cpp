// The JSON pull reader: a small state machine over the input bytes. Strings
// are scanned a word or a vector at a time for the bytes that need
// attention, so a plain string costs a few instructions per sixteen bytes
// and is handed out as a view of the input, without a copy. A flat object in
// an array, as a roster entry is, can be read whole in one tight loop that
// checks the same syntax.
#include "dutylamp/roster/json_reader.hpp"

#include <cstring>
#include <new>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/quote.hpp"
#include "dutylamp/roster/json_scan.hpp"

namespace dutylamp {
namespace {

[[nodiscard]] int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The token reader's string scan: sixteen bytes at a time where SSE2 exists
// (every x86-64), else a word at a time. See json_scan.hpp.
template <bool kHigh>
[[nodiscard, gnu::always_inline]] inline const char* findSpecial(const char* p,
                                                                 const char* end) noexcept {
#if defined(__SSE2__)
  return json_scan::findSpecialSse2<kHigh>(p, end);
#else
  return json_scan::findSpecialInWords<kHigh>(p, end);
#endif
}

// The length of the well-formed UTF-8 sequence that starts at p (a byte of
// 0x80 or more), or 0 when that byte begins none: a stray continuation byte,
// an overlong form, an encoded surrogate, a code point past U+10FFFF or a
// sequence cut short.
//   C2..DF 80..BF | E0 A0..BF 80..BF | E1..EC,EE..EF 80..BF 80..BF |
//   ED 80..9F 80..BF | F0 90..BF 80..BF 80..BF | F1..F3 (80..BF){3} |
//   F4 80..8F 80..BF 80..BF
[[nodiscard]] std::size_t wellFormedLength(const char* p, const char* end) noexcept {
  const auto byteAt = [&](std::ptrdiff_t i) -> unsigned {
    return end - p > i ? static_cast<unsigned char>(p[i]) : 0U;
  };
  const auto within = [](unsigned c, unsigned low, unsigned high) { return c >= low && c <= high; };
  const unsigned lead = byteAt(0);
  if (within(lead, 0xC2, 0xDF)) return within(byteAt(1), 0x80, 0xBF) ? 2 : 0;
  if (within(lead, 0xE0, 0xEF)) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return within(byteAt(1), low, high) && within(byteAt(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (within(lead, 0xF0, 0xF4)) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return within(byteAt(1), low, high) && within(byteAt(2), 0x80, 0xBF) &&
                   within(byteAt(3), 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

void appendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The four hex digits of a \u escape at p, or -1 when [p, end) does not
// start with four.
[[nodiscard]] long fourHexDigits(const char* p, const char* end) noexcept {
  if (end - p < 4) return -1;
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexValue(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Where a number starting at p ends, or where it stops being one.
struct NumberScan {
  const char* at;  // past the number, or the first byte that breaks it (or end)
  bool complete;
};

// number = [ '-' ] ( '0' / %x31-39 *DIGIT ) [ '.' 1*DIGIT ] [ ( 'e' / 'E' ) [ '+' / '-' ] 1*DIGIT ]
// Only the syntax matters: no value is computed, so no size is too large.
[[nodiscard]] NumberScan scanNumber(const char* p, const char* end) noexcept {
  const auto digits = [&]() {
    if (p == end || !isDigit(*p)) return false;
    while (p != end && isDigit(*p)) ++p;
    return true;
  };
  if (p != end && *p == '-') ++p;
  if (p != end && *p == '0') {
    ++p;
  } else if (!digits()) {
    return {p, false};
  }
  if (p != end && *p == '.') {
    ++p;
    if (!digits()) return {p, false};
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return {p, false};
  }
  return {p, true};
}

// ws = *( %x20 / %x09 / %x0A / %x0D ): the first byte at or after p that is
// none of them, or end.
[[nodiscard, gnu::always_inline]] inline const char* skipSpaces(const char* p,
                                                                const char* end) noexcept {
  constexpr std::uint64_t kWhiteSpace = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                        (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r');
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c > ' ' || ((kWhiteSpace >> c) & 1U) == 0) break;
    ++p;
  }
  return p;
}

// findSpecial<true> the way `kScan` says (never kBest).
template <JsonScan kScan>
[[nodiscard, gnu::always_inline]] inline const char* findSpecialWith(const char* p,
                                                                     const char* end) noexcept {
#if defined(__SSE2__)
  if constexpr (kScan == JsonScan::kSse2) return json_scan::findSpecialSse2<true>(p, end);
#endif
  return json_scan::findSpecialInWords<true>(p, end);
}

// The end of a string whose text starts at p, read for syntax only.
struct StringScan {
  const char* close;  // its closing quote; nullptr for a syntax error or the input's end
  bool verbatim;      // no escape and well-formed UTF-8: the text decodes to itself
};

// string = '"' *( %x20-21 / %x23-5B / %x5D-FF / escape ) '"', as
// JsonReader::readString reads it, from p past the opening quote, quietly.
template <JsonScan kScan>
[[nodiscard, gnu::always_inline]] inline StringScan scanString(const char* p,
                                                               const char* end) noexcept {
  bool verbatim = true;
  for (;;) {
    p = findSpecialWith<kScan>(p, end);
    if (p == end) return {nullptr, false};
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') [[likely]] {
      return {p, verbatim};
    }
    if (c == '\\') {
      verbatim = false;
      if (end - p < 2) return {nullptr, false};
      switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          p += 2;
          continue;
        case 'u':
          if (fourHexDigits(p + 2, end) < 0) return {nullptr, false};
          p += 6;
          continue;
        default:
          return {nullptr, false};
      }
    }
    if (c < 0x80) return {nullptr, false};  // a control byte
    const std::size_t length = wellFormedLength(p, end);
    if (length == 0) {
      verbatim = false;  // repaired when decoded
      ++p;
    } else {
      p += length;
    }
  }
}

// How far a flat object was read: whole (end is past it), or up to where
// the token reader must take over (end is right after the last member read
// whole, or right after the '{' when there is none).
struct FlatObject {
  const char* end = nullptr;
  std::size_t members = 0;
  bool complete = false;
};

// object = '{' ws [ member ws *( ',' ws member ws ) ] '}' as the token reader
// reads it, from p right after the '{', with each member's value limited to
// a plain string, a number, true, false or null.
template <JsonScan kScan>
[[nodiscard, gnu::always_inline]] inline FlatObject readFlatObjectWith(
    const char* p, const char* end, std::span<JsonReader::FlatMember> members) noexcept {
  FlatObject read{p, 0, false};  // what the token reader resumes from
  p = skipSpaces(p, end);
  std::size_t count = 0;
  if (p != end && *p == '}') return {p + 1, 0, true};
  for (;;) {
    if (count == members.size() || p == end || *p != '"') return read;
    const StringScan key = scanString<kScan>(p + 1, end);
    if (key.close == nullptr) return read;
    JsonReader::FlatMember& member = members[count++];
    member.key = std::string_view(p + 1, static_cast<std::size_t>(key.close - p - 1));
    member.keyIsVerbatim = key.verbatim;
    member.textIsVerbatim = true;
    p = key.close + 1;
    if (p == end || *p != ':') p = skipSpaces(p, end);
    if (p == end || *p != ':') return read;
    ++p;
    if (p == end || static_cast<unsigned char>(*p) <= ' ') p = skipSpaces(p, end);
    if (p == end) return read;
    const char* const value = p;
    const auto literal = [&](std::string_view word, JsonToken token) {
      if (static_cast<std::size_t>(end - p) < word.size() ||
          std::memcmp(p, word.data(), word.size()) != 0) {
        return false;
      }
      p += word.size();
      member.value = token;
      return true;
    };
    switch (*p) {
      case '"': {
        const StringScan text = scanString<kScan>(p + 1, end);
        if (text.close == nullptr) return read;
        member.text = std::string_view(p + 1, static_cast<std::size_t>(text.close - p - 1));
        member.textIsVerbatim = text.verbatim;
        member.value = JsonToken::kString;
        p = text.close + 1;
        break;
      }
      case 't':
        if (!literal("true", JsonToken::kTrue)) return read;
        break;
      case 'f':
        if (!literal("false", JsonToken::kFalse)) return read;
        break;
      case 'n':
        if (!literal("null", JsonToken::kNull)) return read;
        break;
      default: {
        if (*p != '-' && !isDigit(*p)) return read;
        const NumberScan scan = scanNumber(p, end);
        if (!scan.complete) return read;
        p = scan.at;
        member.value = JsonToken::kNumber;
      }
    }
    if (member.value != JsonToken::kString) {
      member.text = std::string_view(value, static_cast<std::size_t>(p - value));
    }
    read = {p, count, false};
    if (p == end || static_cast<unsigned char>(*p) <= ' ') p = skipSpaces(p, end);
    if (p == end) return read;
    if (*p == '}') return {p + 1, count, true};
    if (*p != ',') return read;
    ++p;
    if (p == end || static_cast<unsigned char>(*p) <= ' ') p = skipSpaces(p, end);
  }
}

// The entries for each scan. gnu::flatten takes the UTF-8, escape and
// number checks inline too, which measured 5 % faster on a roster.
#if defined(__SSE2__)
[[gnu::flatten]] FlatObject readFlatObjectSse2(const char* p, const char* end,
                                               std::span<JsonReader::FlatMember> members) noexcept {
  return readFlatObjectWith<JsonScan::kSse2>(p, end, members);
}
#endif

[[gnu::flatten]] FlatObject readFlatObjectInWords(
    const char* p, const char* end, std::span<JsonReader::FlatMember> members) noexcept {
  return readFlatObjectWith<JsonScan::kWord>(p, end, members);
}

// The widest scan the processor has.
[[nodiscard]] JsonScan bestScan() noexcept {
#if defined(__SSE2__)
  return JsonScan::kSse2;
#else
  return JsonScan::kWord;
#endif
}

// `scan`, or the widest the processor has when it lacks that one.
[[nodiscard]] JsonScan usableScan(JsonScan scan) noexcept {
  const JsonScan best = bestScan();
  if (scan == JsonScan::kBest || static_cast<int>(scan) < static_cast<int>(best)) return best;
  return scan;
}

}  // namespace

Result<void> checkJsonSyntax(std::string_view text) {
  try {
    JsonReader reader(text);
    if (reader.skipRest() == JsonToken::kError) return Error{reader.error()};
    return {};
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to check the JSON text"};
  }
}

JsonReader::JsonReader(std::string_view text, JsonScan scan) noexcept
    : pos_(text.data()), end_(pos_ + text.size()), scan_(usableScan(scan)) {}

JsonToken JsonReader::next() { return read<true>(); }

JsonToken JsonReader::skipValue() {
  const JsonToken first = read<false>();
  if (first != JsonToken::kBeginArray && first != JsonToken::kBeginObject) return first;
  return skipTo(depth_ - 1) == JsonToken::kError ? JsonToken::kError : first;
}

JsonToken JsonReader::skipRest() {
  for (;;) {
    const JsonToken token = read<false>();
    if (token == JsonToken::kEnd || token == JsonToken::kError) return token;
  }
}

JsonToken JsonReader::skipTo(std::size_t depth) {
  for (;;) {
    const JsonToken token = read<false>();
    if (token == JsonToken::kError) return token;
    if (depth_ == depth && (token == JsonToken::kEndArray || token == JsonToken::kEndObject)) {
      return token;
    }
  }
}

// element = [ ',' ] ws object, with the ',' when an element came before.
std::optional<JsonReader::FlatElement> JsonReader::readFlatElement(std::span<FlatMember> members) {
  const char* p = pos_;
  if (state_ == State::kAfterValue) {
    if (depth_ == 0 || topIsObject()) return std::nullopt;
    p = skipSpaces(p, end_);
    if (p == end_ || *p != ',') return std::nullopt;
    ++p;
  } else if (state_ != State::kValueOrEndArray) {
    return std::nullopt;
  }
  p = skipSpaces(p, end_);
  if (p == end_ || *p != '{') return std::nullopt;
  ++p;
  FlatObject object;
  switch (scan_) {
#if defined(__SSE2__)
    case JsonScan::kSse2:
      object = readFlatObjectSse2(p, end_, members);
      break;
#endif
    default:
      object = readFlatObjectInWords(p, end_, members);
  }
  pos_ = object.end;
  if (object.complete) {
    state_ = State::kAfterValue;
    return FlatElement{object.members, true};
  }
  // Where next() would stand after kBeginObject and the members' tokens.
  push(true);
  state_ = object.members == 0 ? State::kKeyOrEndObject : State::kAfterValue;
  return FlatElement{object.members, false};
}

// text = ws value ws;  ws = *( %x20 / %x09 / %x0A / %x0D )
// array = '[' ws [ value ws *( ',' ws value ws ) ] ']'
// object = '{' ws [ member ws *( ',' ws member ws ) ] '}';  member = string ws ':' ws value
template <bool kDecode>
JsonToken JsonReader::read() {
  switch (state_) {
    case State::kValue:
      return readValue<kDecode>("where a value should begin");
    case State::kValueOrEndArray:
      skipWhiteSpace();
      if (pos_ != end_ && *pos_ == ']') {
        ++pos_;
        --depth_;
        state_ = State::kAfterValue;
        return JsonToken::kEndArray;
      }
      return readValue<kDecode>("where a value or ']' should begin");
    case State::kKeyOrEndObject:
      skipWhiteSpace();
      if (pos_ != end_ && *pos_ == '}') {
        ++pos_;
        --depth_;
        state_ = State::kAfterValue;
        return JsonToken::kEndObject;
      }
      return readKey<kDecode>("where a member key or '}' should begin");
    case State::kAfterValue: {
      skipWhiteSpace();
      if (depth_ == 0) {
        if (pos_ != end_) return failByte(pos_, "after the document's value");
        state_ = State::kDone;
        return JsonToken::kEnd;
      }
      if (pos_ == end_) return failEnd();
      const char c = *pos_;
      if (topIsObject()) {
        if (c == ',') {
          ++pos_;
          return readKey<kDecode>("where a member key should begin");
        }
        if (c != '}') return failByte(pos_, "where ',' or '}' should follow an object member");
        ++pos_;
        --depth_;
        return JsonToken::kEndObject;
      }
      if (c == ',') {
        ++pos_;
        return readValue<kDecode>("where a value should begin");
      }
      if (c != ']') return failByte(pos_, "where ',' or ']' should follow an array element");
      ++pos_;
      --depth_;
      return JsonToken::kEndArray;
    }
    case State::kDone:
      break;
  }
  return error_.empty() ? JsonToken::kEnd : JsonToken::kError;
}

// value = array / object / string / number / 'true' / 'false' / 'null'
template <bool kDecode>
[[gnu::always_inline]] inline JsonToken JsonReader::readValue(const char* where) {
  skipWhiteSpace();
  if (pos_ == end_) return failEnd();
  state_ = State::kAfterValue;
  switch (*pos_) {
    case '[':
      ++pos_;
      push(false);
      state_ = State::kValueOrEndArray;
      return JsonToken::kBeginArray;
    case '{':
      ++pos_;
      push(true);
      state_ = State::kKeyOrEndObject;
      return JsonToken::kBeginObject;
    case '"':
      ++pos_;
      return readString<kDecode>() ? JsonToken::kString : JsonToken::kError;
    case 't':
      return readLiteral("true") ? JsonToken::kTrue : JsonToken::kError;
    case 'f':
      return readLiteral("false") ? JsonToken::kFalse : JsonToken::kError;
    case 'n':
      return readLiteral("null") ? JsonToken::kNull : JsonToken::kError;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return readNumber() ? JsonToken::kNumber : JsonToken::kError;
    default:
      return failByte(pos_, where);
  }
}

template <bool kDecode>
[[gnu::always_inline]] inline JsonToken JsonReader::readKey(const char* where) {
  skipWhiteSpace();
  if (pos_ == end_) return failEnd();
  if (*pos_ != '"') return failByte(pos_, where);
  ++pos_;
  if (!readString<kDecode>()) return JsonToken::kError;
  skipWhiteSpace();
  if (pos_ == end_) return failEnd();
  if (*pos_ != ':') return failByte(pos_, "where ':' should follow a member key");
  ++pos_;
  state_ = State::kValue;
  return JsonToken::kKey;
}

// string = '"' *( %x20-21 / %x23-5B / %x5D-FF / escape ) '"', pos_ past the
// opening quote. Without kDecode only the syntax is checked: bytes of 0x80
// and more are never a syntax error, whatever UTF-8 they make.
template <bool kDecode>
[[gnu::always_inline]] inline bool JsonReader::readString() {
  const char* p = pos_;
  const char* const start = p;
  if constexpr (kDecode) {
    // The common case: no escapes, valid UTF-8, so the text is the input.
    for (;;) {
      p = findSpecial<true>(p, end_);
      if (p == end_) return failEnd(), false;
      if (*p == '"') {
        text_ = std::string_view(start, static_cast<std::size_t>(p - start));
        verbatim_ = true;
        pos_ = p + 1;
        return true;
      }
      if (static_cast<unsigned char>(*p) < 0x80) break;
      const std::size_t length = wellFormedLength(p, end_);
      if (length == 0) break;
      p += length;
    }
    buffer_.assign(start, p);
  }
  for (;;) {
    const char* const run = p;
    p = findSpecial<kDecode>(p, end_);
    if constexpr (kDecode) buffer_.append(run, p);
    if (p == end_) return failEnd(), false;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c == '\\') {
      if (!readEscape<kDecode>(p)) return false;
    } else if (c < 0x20) {
      return failByte(p, "in a string, where control bytes must be escaped"), false;
    } else if constexpr (kDecode) {
      const std::size_t length = wellFormedLength(p, end_);
      if (length == 0) {
        buffer_.append(kReplacement);
        ++p;
      } else {
        buffer_.append(p, length);
        p += length;
      }
    }
  }
  if constexpr (kDecode) {
    text_ = buffer_;
    verbatim_ = false;
  }
  pos_ = p + 1;
  return true;
}

std::string_view JsonReader::decodeFlatText(std::string_view raw) {
  // The string was read whole already, so its closing quote stands right
  // after `raw` and the decoding cannot fail.
  const char* const resume = pos_;
  pos_ = raw.data();
  static_cast<void>(readString<true>());
  pos_ = resume;
  return text_;
}

// escape = '\' ( '"' / '\' / '/' / 'b' / 'f' / 'n' / 'r' / 't' / 'u' 4HEXDIG ),
// p at the backslash; moves p past the escape. A high surrogate joins only
// a low-surrogate escape right after it; otherwise it becomes U+FFFD and
// whatever follows is read on its own, as is a lone low surrogate.
template <bool kDecode>
bool JsonReader::readEscape(const char*& p) {
  if (end_ - p < 2) return failEnd(), false;
  char plain = 0;
  switch (p[1]) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return failByte(p + 1, "after '\\' in a string, where an escape should be"), false;
  }
  if (plain != 0) {
    if constexpr (kDecode) buffer_.push_back(plain);
    p += 2;
    return true;
  }
  const long unit = fourHexDigits(p + 2, end_);
  if (unit < 0) {
    for (const char* digit = p + 2;; ++digit) {
      if (digit == end_) return failEnd(), false;
      if (hexValue(*digit) < 0) {
        return failByte(digit, "in a \\u escape, where a hex digit should be"), false;
      }
    }
  }
  p += 6;
  if constexpr (kDecode) {
    auto codePoint = static_cast<std::uint32_t>(unit);
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      const long low =
          end_ - p >= 2 && p[0] == '\\' && p[1] == 'u' ? fourHexDigits(p + 2, end_) : -1;
      if (codePoint <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        codePoint =
            0x10000 + ((codePoint - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        p += 6;
      } else {
        codePoint = 0xFFFD;
      }
    }
    appendUtf8(buffer_, codePoint);
  }
  return true;
}

bool JsonReader::readNumber() {
  const NumberScan scan = scanNumber(pos_, end_);
  if (!scan.complete) {
    if (scan.at == end_) return failEnd(), false;
    return failByte(scan.at, "in a number, where a digit should be"), false;
  }
  pos_ = scan.at;
  return true;
}

[[gnu::always_inline]] inline bool JsonReader::readLiteral(std::string_view literal) {
  if (static_cast<std::size_t>(end_ - pos_) >= literal.size() &&
      std::memcmp(pos_, literal.data(), literal.size()) == 0) {
    pos_ += literal.size();
    return true;
  }
  for (const char expected : literal) {
    if (pos_ == end_) return failEnd(), false;
    if (*pos_ != expected) {
      return failByte(pos_, std::string("in the literal ").append(literal)), false;
    }
    ++pos_;
  }
  return true;
}

inline void JsonReader::push(bool isObject) {
  const std::size_t word = depth_ / 64;
  if (word == stack_.size()) stack_.push_back(0);
  const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
  stack_[word] = isObject ? (stack_[word] | bit) : (stack_[word] & ~bit);
  ++depth_;
}

inline void JsonReader::skipWhiteSpace() noexcept { pos_ = skipSpaces(pos_, end_); }

[[gnu::cold]] JsonToken JsonReader::fail(std::string message) {
  error_ = std::move(message);
  state_ = State::kDone;
  return JsonToken::kError;
}

[[gnu::cold]] JsonToken JsonReader::failEnd() { return fail("unexpected end of the input"); }

[[gnu::cold]] JsonToken JsonReader::failByte(const char* at, std::string_view where) {
  return fail("unexpected byte " + quoted(std::string_view(at, 1)) + " " + std::string(where));
}

}  // namespace dutylamp
