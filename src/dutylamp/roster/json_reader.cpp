// The JSON pull reader: a small state machine over the input bytes. Strings
// are scanned a word or a vector at a time for the bytes that need
// attention, so a plain string costs a few instructions per sixteen bytes
// and is handed out as a view of the input, without a copy.
#include "dutylamp/roster/json_reader.hpp"

#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/quote.hpp"

namespace dutylamp {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101U;
constexpr std::uint64_t kHighBits = 0x8080808080808080U;

[[nodiscard]] int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Eight input bytes with the first in the lowest bits, whatever the host.
[[nodiscard]] std::uint64_t loadLittleEndian(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The first byte in [p, end) that a string scan must look at: '"', '\\',
// a control byte, and with kHigh also any byte of 0x80 or more (which may
// start invalid UTF-8). Returns end when there is none. Sixteen bytes at a
// time where SSE2 exists (every x86-64), else eight: the word test flags the
// lowest matching byte exactly; flags above it may be spurious (borrows),
// which is harmless because only the lowest one is used.
template <bool kHigh>
[[nodiscard, gnu::always_inline]] inline const char* findSpecial(const char* p,
                                                                 const char* end) noexcept {
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i backslashes = _mm_set1_epi8('\\');
  const __m128i spaces = _mm_set1_epi8(0x20);
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, backslashes));
    if constexpr (kHigh) {
      // As signed bytes, 0x80..0xFF are negative: one compare finds them
      // and the control bytes.
      hits = _mm_or_si128(hits, _mm_cmplt_epi8(bytes, spaces));
    } else {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes));
    }
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    const std::uint64_t word = loadLittleEndian(p);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    std::uint64_t flags = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                          ((word - kOnes * 0x20) & ~word);
    if constexpr (kHigh) flags |= word;
    flags &= kHighBits;
    if (flags != 0) return p + std::countr_zero(flags) / 8;
    p += 8;
  }
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || (kHigh && c >= 0x80)) return p;
  }
  return end;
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

// number = [ '-' ] ( '0' / %x31-39 *DIGIT ) [ '.' 1*DIGIT ] [ ( 'e' / 'E' ) [ '+' / '-' ] 1*DIGIT ]
// Only the syntax matters: no value is computed, so no size is too large.
bool JsonReader::readNumber() {
  const char* p = pos_;
  const auto digits = [&]() {
    if (p == end_) return failEnd(), false;
    if (!isDigit(*p)) return failByte(p, "in a number, where a digit should be"), false;
    while (p != end_ && isDigit(*p)) ++p;
    return true;
  };
  if (*p == '-') ++p;
  if (p != end_ && *p == '0') {
    ++p;
  } else if (!digits()) {
    return false;
  }
  if (p != end_ && *p == '.') {
    ++p;
    if (!digits()) return false;
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end_ && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return false;
  }
  pos_ = p;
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

inline void JsonReader::skipWhiteSpace() noexcept {
  constexpr std::uint64_t kWhiteSpace = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                        (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r');
  while (pos_ != end_) {
    const auto c = static_cast<unsigned char>(*pos_);
    if (c > ' ' || ((kWhiteSpace >> c) & 1U) == 0) return;
    ++pos_;
  }
}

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
