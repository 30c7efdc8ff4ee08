// A streaming reader for JSON text (RFC 8259). It takes the text in pieces
// cut anywhere, even inside a string, an escape or a UTF-8 sequence, checks
// the syntax as the bytes come and tells a handler what it reads. Between
// two pieces it keeps only where it stands in the grammar, the open
// brackets (a bit each, so no input makes it recurse) and the part of a
// string it must still hand out. The grammar is this one loop; its fast
// paths (strings scanned sixteen bytes at a time, a flat object's members
// read without leaving the loop, the key a handler expects compared with
// its quote and ':' in one go) are part of it, not a second reader: each
// tests the bytes the grammar would and, at anything else, goes on at the
// place in the grammar it stands at.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/roster/json_scan.hpp"

namespace dutylamp {

// The kind of a value, as its first byte shows it.
enum class JsonValue : std::uint8_t { kString, kNumber, kTrue, kFalse, kNull, kObject, kArray };

// What a handler wants of a value that begins.
enum class JsonRead : std::uint8_t {
  kRead,  // a string's decoded text, a container's members or elements
  kSkip,  // nothing: its syntax is still checked, but the handler hears no more of it
};

// A member key as a handler expects it, ready to be compared with the
// input in one go: the key's bytes, its closing quote and ':', as members
// mostly come, with no white space between.
class JsonKey {
 public:
  // The bytes compared at once.
  static constexpr std::size_t kBytes = 16;

  // `key` is at most 13 bytes of printable ASCII other than '"' and '\\',
  // the bytes a string is read through without a closer look, so that a
  // match means the key's string ends where the expected one does, and
  // the bytes compared reach past the ':' to where the value begins, which
  // may then be looked at without a test of the piece's end. Any other key
  // does not compile.
  consteval explicit JsonKey(std::string_view key) : size_(key.size()) {
    if (key.size() + 3 > kBytes) notAPlainKey();
    std::array<char, kBytes> bytes{};
    std::array<char, kBytes> mask{};
    for (std::size_t at = 0; at < key.size(); ++at) {
      if (key[at] < ' ' || key[at] > '~' || key[at] == '"' || key[at] == '\\') notAPlainKey();
      bytes[at] = key[at];
    }
    bytes[key.size()] = '"';
    bytes[key.size() + 1] = ':';
    for (std::size_t at = 0; at < key.size() + 2; ++at) mask[at] = '\xFF';
    words_ = std::bit_cast<std::array<std::uint64_t, 2>>(bytes);
    masks_ = std::bit_cast<std::array<std::uint64_t, 2>>(mask);
  }

  [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }

  // Whether the kBytes bytes at p begin with the key, '"' and ':'.
  [[nodiscard, gnu::always_inline]] bool startsAt(const char* p) const noexcept {
    std::array<std::uint64_t, 2> input;
    std::memcpy(input.data(), p, kBytes);
    return (((input[0] ^ words_[0]) & masks_[0]) | ((input[1] ^ words_[1]) & masks_[1])) == 0;
  }

 private:
  static void notAPlainKey();  // never defined: a call stops the constant evaluation

  std::array<std::uint64_t, 2> words_{};
  std::array<std::uint64_t, 2> masks_{};  // all ones over the key, '"' and ':'
  std::size_t size_;
};

// Whether Handler says which key it expects next.
template <class Handler>
concept ExpectsKeys = requires(Handler& handler) {
  { handler.expectedKey() } -> std::same_as<const JsonKey*>;
  handler.onExpectedKey();
};

// JsonReader's handler is a class with these members, which the reader
// calls in document order (inline, which is why the reader is a template):
//   JsonRead onValue(JsonValue kind);
//       A value begins: the document's, an array element or a member's.
//       Nothing is said of values inside one that was skipped.
//   void onKey(std::string_view key, bool inPiece);
//       The decoded key of a member of an object being read; its value
//       comes next.
// and, optionally, to have the key it expects next compared in one go:
//   const JsonKey* expectedKey();
//       Asked as a key of an object being read begins: the key the handler
//       expects, or null.
//   void onExpectedKey();
//       Called in place of onKey when the key is the expected one.
//   void onString(std::string_view text, bool inPiece);
//       The decoded text of a string whose onValue answered kRead.
//   void onEnd();
//       An array or object being read has closed.
// A text with `inPiece` views the piece being read; any other views the
// reader's buffer and is valid only until the call returns. The handler
// may throw std::bad_alloc, which leaves the reader unusable.
//
// Strings come out decoded: escapes resolved, a high-surrogate escape
// directly followed by a low-surrogate escape joined, any other surrogate
// escape and every byte that does not begin well-formed UTF-8 replaced by
// U+FFFD. Bytes of 0x80 and more are never a syntax error. A number is
// checked for its syntax only, so none is too large. Nesting depth is not
// limited; each open bracket costs a bit.
template <class Handler>
class JsonReader {
 public:
  explicit JsonReader(Handler& handler) noexcept : handler_(&handler) {}

  // Reads the next piece of the text. After a syntax error it reads
  // nothing more. May throw std::bad_alloc.
  void read(std::string_view piece);

  // The text has ended: fails with "unexpected end of the input" unless
  // one value and white space around it were read.
  void finish();

  [[nodiscard]] bool failed() const noexcept { return where_ == Where::kFailed; }

  // The description of the first syntax error, once failed(): the byte
  // and what was expected there, or the end of the input. Never a byte
  // offset.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }

 private:
  // Where the reader stands in the grammar between two bytes.
  enum class Where : std::uint8_t {
    kValue,               // a value must begin: the document's, a member's, after ',' in an array
    kValueOrEndArray,     // right after '['
    kKeyOrEndObject,      // right after '{'
    kKey,                 // after ',' in an object
    kColon,               // after a member key
    kAfterValue,          // a value is complete
    kString,              // inside a string, a key's or a value's
    kEscape,              // after '\' in a string
    kHex,                 // in the four digits of a \u escape; count_ of them read
    kAfterHigh,           // after the \u escape of a high surrogate, when decoding
    kAfterHighBackslash,  // after that and a '\'
    kUtf8,                // in a multi-byte UTF-8 sequence, when decoding
    kLiteral,             // in true, false or null; count_ bytes matched
    kNumberSign,          // after a number's '-'
    kNumberInteger,       // in the digits of its integer part
    kNumberAfterInteger,  // after a leading 0, where no digit may follow
    kNumberPoint,         // after its '.'
    kNumberFraction,      // in the digits after the point
    kNumberExponent,      // after 'e' or 'E'
    kNumberExponentSign,  // after the exponent's sign
    kNumberExponentDigits,
    kFailed,
  };

  void push(bool isObject);
  [[nodiscard]] bool levelIsObject(std::size_t level) const noexcept {
    return ((stack_[level / 64] >> (level % 64)) & 1U) != 0;
  }
  // Appends the string's bytes before `to` that are not in buffer_ yet.
  void flushRun(const char* to);
  void failByte(const char* at, std::string_view where);

  Handler* handler_;
  Where where_ = Where::kValue;
  bool inObject_ = false;      // the innermost open bracket is an object's
  bool skipping_ = false;      // inside a container the handler skips
  bool key_ = false;           // the string being read is a member key
  bool decode_ = false;        // its text is collected
  bool buffered_ = false;      // buffer_ holds its text so far
  std::uint8_t literal_ = 0;   // index into json_reader::kLiterals
  std::uint8_t count_ = 0;     // hex digits read, literal bytes matched, UTF-8 bytes taken
  std::uint8_t utf8Need_ = 0;  // continuation bytes still to come
  std::uint8_t utf8Low_ = 0;   // the range the next of them must fall in
  std::uint8_t utf8High_ = 0;
  std::uint32_t hex_ = 0;             // a \u escape's value so far
  std::uint32_t pendingHigh_ = 0;     // a high surrogate waiting for its low half, or 0
  std::size_t depth_ = 0;             // open brackets
  std::size_t skipDepth_ = 0;         // depth_ outside the container being skipped
  std::vector<std::uint64_t> stack_;  // bit set: that level is an object
  const char* runStart_ = nullptr;    // the string's bytes in this piece not yet in buffer_
  std::string buffer_;
  std::string error_;
};

namespace json_reader {

inline constexpr std::string_view kLiterals[] = {"true", "false", "null"};
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// "unexpected byte 'x' " + where, the byte quoted so that the description
// stays one line of printable ASCII.
[[nodiscard]] std::string unexpectedByte(char byte, std::string_view where);

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& out, std::uint32_t codePoint);

// Whether the five bytes at p begin with kLiterals[literal]: its first
// four bytes in one compare and the fifth under a mask (none for true and
// null), so that no branch depends on which literal it is. (One load of
// five bytes would be two on the stack and a third that cannot take its
// bytes from them.)
[[nodiscard, gnu::always_inline]] inline bool startsWithLiteral(const char* p,
                                                                std::uint8_t literal) noexcept {
  static constexpr std::uint32_t kHeads[] = {
      std::bit_cast<std::uint32_t>(std::array{'t', 'r', 'u', 'e'}),
      std::bit_cast<std::uint32_t>(std::array{'f', 'a', 'l', 's'}),
      std::bit_cast<std::uint32_t>(std::array{'n', 'u', 'l', 'l'})};
  static constexpr std::uint32_t kFifths[] = {0, 'e', 0};
  static constexpr std::uint32_t kFifthMasks[] = {0, 0xFF, 0};
  std::uint32_t head;
  std::memcpy(&head, p, sizeof head);
  const std::uint32_t fifth = static_cast<unsigned char>(p[4]);
  return ((head ^ kHeads[literal]) | ((fifth & kFifthMasks[literal]) ^ kFifths[literal])) == 0;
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

// Moves p past white space to the next byte; false when the piece ends
// first. Between tokens there is mostly none, so that is tested first.
[[nodiscard, gnu::always_inline]] inline bool skipToByte(const char*& p, const char* end) noexcept {
  if (p != end && static_cast<unsigned char>(*p) > ' ') [[likely]] {
    return true;
  }
  p = skipSpaces(p, end);
  return p != end;
}

// The first byte in [p, end) a string scan must look at: '"', '\\', a
// control byte, and with kHigh any byte of 0x80 or more. Sixteen bytes at
// a time where SSE2 exists (every x86-64), else a word at a time.
template <bool kHigh>
[[nodiscard, gnu::always_inline]] inline const char* findSpecial(const char* p,
                                                                 const char* end) noexcept {
#if defined(__SSE2__)
  return json_scan::findSpecialSse2<kHigh>(p, end);
#else
  return json_scan::findSpecialInWords<kHigh>(p, end);
#endif
}

}  // namespace json_reader

template <class Handler>
inline void JsonReader<Handler>::push(bool isObject) {
  const std::size_t word = depth_ / 64;
  if (word == stack_.size()) stack_.push_back(0);
  const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
  stack_[word] = isObject ? (stack_[word] | bit) : (stack_[word] & ~bit);
  ++depth_;
  inObject_ = isObject;
}

template <class Handler>
inline void JsonReader<Handler>::flushRun(const char* to) {
  if (buffered_) {
    buffer_.append(runStart_, to);
  } else {
    buffer_.assign(runStart_, to);
    buffered_ = true;
  }
  runStart_ = to;
}

template <class Handler>
[[gnu::cold]] void JsonReader<Handler>::failByte(const char* at, std::string_view where) {
  error_ = json_reader::unexpectedByte(*at, where);
  where_ = Where::kFailed;
}

template <class Handler>
void JsonReader<Handler>::finish() {
  switch (where_) {
    case Where::kFailed:
      return;
    case Where::kAfterValue:
    case Where::kNumberInteger:
    case Where::kNumberAfterInteger:
    case Where::kNumberFraction:
    case Where::kNumberExponentDigits:
      // A number ends where the text does.
      if (depth_ == 0) {
        where_ = Where::kAfterValue;
        return;
      }
      break;
    default:
      break;
  }
  error_ = "unexpected end of the input";
  where_ = Where::kFailed;
}

// text = ws value ws;  value = array / object / string / number / 'true' / 'false' / 'null'
// array = '[' ws [ value ws *( ',' ws value ws ) ] ']'
// object = '{' ws [ member ws *( ',' ws member ws ) ] '}';  member = string ws ':' ws value
// string = '"' *( %x20-21 / %x23-5B / %x5D-FF / escape ) '"'
// escape = '\' ( '"' / '\' / '/' / 'b' / 'f' / 'n' / 'r' / 't' / 'u' 4HEXDIG )
// number = [ '-' ] ( '0' / %x31-39 *DIGIT ) [ '.' 1*DIGIT ] [ ( 'e' / 'E' ) [ '+' / '-' ] 1*DIGIT ]
//
// Each label is a place in the grammar; a piece that ends there stores it
// in where_ and the next piece resumes at it. Every check of a byte is made
// here once, whatever the cut.
template <class Handler>
void JsonReader<Handler>::read(std::string_view piece) {
  using json_reader::findSpecial;
  using json_reader::kReplacement;
  using json_reader::skipToByte;
  const char* p = piece.data();
  const char* const end = p + piece.size();
  const char* where = nullptr;  // what was expected, where a value must begin
  unsigned char c = 0;
  std::string_view text;
  bool inPiece = false;
  int digit = 0;

  switch (where_) {
    case Where::kValue:
      goto value;
    case Where::kValueOrEndArray:
      goto valueOrEndArray;
    case Where::kKeyOrEndObject:
      goto keyOrEndObject;
    case Where::kKey:
      goto key;
    case Where::kColon:
      goto colon;
    case Where::kAfterValue:
      goto afterValue;
    case Where::kString:
      runStart_ = p;
      goto string;
    case Where::kEscape:
      goto escape;
    case Where::kHex:
      goto hex;
    case Where::kAfterHigh:
      goto afterHigh;
    case Where::kAfterHighBackslash:
      goto afterHighBackslash;
    case Where::kUtf8:
      runStart_ = p;
      goto utf8;
    case Where::kLiteral:
      goto literal;
    case Where::kNumberSign:
      goto numberSign;
    case Where::kNumberInteger:
      goto numberInteger;
    case Where::kNumberAfterInteger:
      goto numberAfterInteger;
    case Where::kNumberPoint:
      goto numberPoint;
    case Where::kNumberFraction:
      goto numberFraction;
    case Where::kNumberExponent:
      goto numberExponent;
    case Where::kNumberExponentSign:
      goto numberExponentSign;
    case Where::kNumberExponentDigits:
      goto numberExponentDigits;
    case Where::kFailed:
      return;
  }

value:
  if (p != end && *p == '"') goto stringValue;
  if (!skipToByte(p, end)) {
    where_ = Where::kValue;
    return;
  }
  where = "where a value should begin";
  goto valueByte;

valueOrEndArray:
  if (!skipToByte(p, end)) {
    where_ = Where::kValueOrEndArray;
    return;
  }
  if (*p == ']') {
    ++p;
    goto close;
  }
  where = "where a value or ']' should begin";

valueByte:
  if (*p == '"') goto stringValue;
  switch (*p) {
    case '{':
      if (!skipping_ && handler_->onValue(JsonValue::kObject) == JsonRead::kSkip) {
        skipping_ = true;
        skipDepth_ = depth_;
      }
      push(true);
      ++p;
      goto keyOrEndObject;
    case '[':
      if (!skipping_ && handler_->onValue(JsonValue::kArray) == JsonRead::kSkip) {
        skipping_ = true;
        skipDepth_ = depth_;
      }
      push(false);
      ++p;
      goto valueOrEndArray;
    case 't':
    case 'f':
      // One way for both, with no branch on which it is: a roster's flags
      // follow no pattern that a branch predictor could learn.
      literal_ = *p == 't' ? 0 : 1;
      if (!skipping_) {
        static_cast<void>(handler_->onValue(literal_ == 0 ? JsonValue::kTrue : JsonValue::kFalse));
      }
      goto beginLiteral;
    case 'n':
      if (!skipping_) static_cast<void>(handler_->onValue(JsonValue::kNull));
      literal_ = 2;
      goto beginLiteral;
    case '-':
      if (!skipping_) static_cast<void>(handler_->onValue(JsonValue::kNumber));
      ++p;
      goto numberSign;
    case '0':
      if (!skipping_) static_cast<void>(handler_->onValue(JsonValue::kNumber));
      ++p;
      goto numberAfterInteger;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      if (!skipping_) static_cast<void>(handler_->onValue(JsonValue::kNumber));
      ++p;
      goto numberInteger;
    default:
      return failByte(p, where);
  }

stringValue:
  if (skipping_) {
    ++p;
    goto skipStringValue;
  }
  goto readStringValue;

readStringValue:
  // A string value in a container being read; also where the value of an
  // expected key goes on.
  ++p;
  if (handler_->onValue(JsonValue::kString) == JsonRead::kRead) {
    // Most strings are plain and close in the piece they begin in: their
    // text is the piece's bytes, handed out as they stand.
    const char* const special = findSpecial<true>(p, end);
    if (special != end && *special == '"') {
      handler_->onString(std::string_view(p, static_cast<std::size_t>(special - p)), true);
      p = special + 1;
      goto afterValue;
    }
    key_ = false;
    decode_ = true;
    runStart_ = p;
    buffered_ = false;
    p = special;
    goto string;
  }

skipStringValue:
  key_ = false;
  decode_ = false;
  goto beginString;

keyOrEndObject:
  if (!skipToByte(p, end)) {
    where_ = Where::kKeyOrEndObject;
    return;
  }
  if (*p == '}') {
    ++p;
    goto close;
  }
  if (*p != '"') return failByte(p, "where a member key or '}' should begin");
  goto beginKey;

key:
  if (p != end && *p == '"') goto beginKey;
  if (!skipToByte(p, end)) {
    where_ = Where::kKey;
    return;
  }
  if (*p != '"') return failByte(p, "where a member key should begin");

beginKey:
  ++p;
  if (!skipping_) {
    if constexpr (ExpectsKeys<Handler>) {
      // The expected key with its quote and ':' is one compare; where
      // fewer bytes remain, or it differs, the key is read as any other.
      const JsonKey* const expected = handler_->expectedKey();
      if (expected != nullptr && end - p >= static_cast<std::ptrdiff_t>(JsonKey::kBytes) &&
          expected->startsAt(p)) {
        p += expected->size() + 2;
        handler_->onExpectedKey();
        // The value's first byte, mostly a string's quote, lay within the
        // bytes compared, so it is in the piece.
        if (*p == '"') goto readStringValue;
        goto value;
      }
    }
    // As a plain string value, above.
    const char* const special = findSpecial<true>(p, end);
    if (special != end && *special == '"') {
      handler_->onKey(std::string_view(p, static_cast<std::size_t>(special - p)), true);
      p = special + 1;
      goto colon;
    }
    key_ = true;
    decode_ = true;
    runStart_ = p;
    buffered_ = false;
    p = special;
    goto string;
  }
  key_ = true;
  decode_ = false;

beginString:
  runStart_ = p;
  buffered_ = false;

string:
  for (;;) {
    p = decode_ ? findSpecial<true>(p, end) : findSpecial<false>(p, end);
    if (p == end) {
      if (decode_) flushRun(end);
      where_ = Where::kString;
      return;
    }
    c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c == '\\') {
      if (decode_) flushRun(p);
      ++p;
      goto escape;
    }
    if (c < 0x20) return failByte(p, "in a string, where control bytes must be escaped");
    // A byte of 0x80 or more, met only when decoding.
    //   C2..DF 80..BF | E0 A0..BF 80..BF | E1..EC,EE..EF 80..BF 80..BF |
    //   ED 80..9F 80..BF | F0 90..BF 80..BF 80..BF | F1..F3 (80..BF){3} |
    //   F4 80..8F 80..BF 80..BF
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      utf8Need_ = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      utf8Need_ = 2;
      if (c == 0xE0) utf8Low_ = 0xA0;
      if (c == 0xED) utf8High_ = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      utf8Need_ = 3;
      if (c == 0xF0) utf8Low_ = 0x90;
      if (c == 0xF4) utf8High_ = 0x8F;
    } else {
      // A stray continuation byte, an overlong lead, or past U+10FFFF.
      flushRun(p);
      buffer_.append(kReplacement);
      runStart_ = ++p;
      continue;
    }
    count_ = 1;
    ++p;
    goto utf8;
  }
  // The closing quote.
  if (decode_) {
    inPiece = !buffered_;
    if (inPiece) {
      text = std::string_view(runStart_, static_cast<std::size_t>(p - runStart_));
    } else {
      flushRun(p);
      text = buffer_;
    }
  }
  ++p;
  if (key_) {
    if (decode_) handler_->onKey(text, inPiece);
    goto colon;
  }
  if (decode_) handler_->onString(text, inPiece);
  goto afterValue;

utf8:
  while (utf8Need_ != 0) {
    if (p == end) {
      flushRun(end);
      where_ = Where::kUtf8;
      return;
    }
    c = static_cast<unsigned char>(*p);
    if (c < utf8Low_ || c > utf8High_) {
      // The count_ bytes taken begin no well-formed sequence: the lead
      // and each continuation byte after it (none of which can lead one)
      // become U+FFFD, and this byte is read afresh.
      flushRun(p);
      buffer_.resize(buffer_.size() - count_);
      for (; count_ != 0; --count_) buffer_.append(kReplacement);
      utf8Need_ = 0;
      goto string;
    }
    ++p;
    ++count_;
    --utf8Need_;
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
  }
  goto string;

escape:
  if (p == end) {
    where_ = Where::kEscape;
    return;
  }
  switch (*p) {
    case '"':
      c = '"';
      break;
    case '\\':
      c = '\\';
      break;
    case '/':
      c = '/';
      break;
    case 'b':
      c = '\b';
      break;
    case 'f':
      c = '\f';
      break;
    case 'n':
      c = '\n';
      break;
    case 'r':
      c = '\r';
      break;
    case 't':
      c = '\t';
      break;
    case 'u':
      ++p;
      count_ = 0;
      hex_ = 0;
      goto hex;
    default:
      return failByte(p, "after '\\' in a string, where an escape should be");
  }
  if (decode_) buffer_.push_back(static_cast<char>(c));
  runStart_ = ++p;
  goto string;

hex:
  for (; count_ < 4; ++count_, ++p) {
    if (p == end) {
      where_ = Where::kHex;
      return;
    }
    digit = hexValue(*p);
    if (digit < 0) return failByte(p, "in a \\u escape, where a hex digit should be");
    hex_ = hex_ * 16 + static_cast<std::uint32_t>(digit);
  }
  runStart_ = p;
  if (!decode_) goto string;
  // A high surrogate joins only a low-surrogate escape right after it;
  // otherwise it becomes U+FFFD and what follows is read on its own, as is
  // a lone low surrogate.
  if (pendingHigh_ != 0) {
    if (hex_ >= 0xDC00 && hex_ <= 0xDFFF) {
      json_reader::appendUtf8(buffer_, 0x10000 + ((pendingHigh_ - 0xD800) << 10) + (hex_ - 0xDC00));
      pendingHigh_ = 0;
      goto string;
    }
    buffer_.append(kReplacement);
    pendingHigh_ = 0;
  }
  if (hex_ >= 0xD800 && hex_ <= 0xDBFF) {
    pendingHigh_ = hex_;
    goto afterHigh;
  }
  json_reader::appendUtf8(buffer_, hex_ >= 0xDC00 && hex_ <= 0xDFFF ? 0xFFFD : hex_);
  goto string;

afterHigh:
  if (p == end) {
    where_ = Where::kAfterHigh;
    return;
  }
  if (*p == '\\') {
    ++p;
    goto afterHighBackslash;
  }
  buffer_.append(kReplacement);
  pendingHigh_ = 0;
  runStart_ = p;
  goto string;

afterHighBackslash:
  if (p == end) {
    where_ = Where::kAfterHighBackslash;
    return;
  }
  if (*p == 'u') {
    ++p;
    count_ = 0;
    hex_ = 0;
    goto hex;
  }
  buffer_.append(kReplacement);
  pendingHigh_ = 0;
  goto escape;

colon:
  // Most keys are followed by ':' at once: that byte is looked at first.
  if (p != end && *p == ':') {
    ++p;
    goto value;
  }
  if (!skipToByte(p, end)) {
    where_ = Where::kColon;
    return;
  }
  if (*p != ':') return failByte(p, "where ':' should follow a member key");
  ++p;
  goto value;

beginLiteral:
  // The whole word at once where the piece holds it, as it mostly does (a
  // roster entry's true or false); else byte by byte, which also says
  // where a byte differs.
  if (end - p >= 5 && json_reader::startsWithLiteral(p, literal_)) {
    p += json_reader::kLiterals[literal_].size();
    goto afterValue;
  }
  count_ = 1;
  ++p;

literal:
  for (const std::string_view word = json_reader::kLiterals[literal_]; count_ < word.size();
       ++count_, ++p) {
    if (p == end) {
      where_ = Where::kLiteral;
      return;
    }
    if (*p != word[count_]) return failByte(p, std::string("in the literal ").append(word));
  }
  goto afterValue;

numberSign:
  if (p == end) {
    where_ = Where::kNumberSign;
    return;
  }
  if (*p == '0') {
    ++p;
    goto numberAfterInteger;
  }
  if (!isDigit(*p)) return failByte(p, "in a number, where a digit should be");
  ++p;

numberInteger:
  while (p != end && isDigit(*p)) ++p;
  if (p == end) {
    where_ = Where::kNumberInteger;
    return;
  }

numberAfterInteger:
  if (p == end) {
    where_ = Where::kNumberAfterInteger;
    return;
  }
  if (*p == '.') {
    ++p;
    goto numberPoint;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    goto numberExponent;
  }
  goto afterValue;

numberPoint:
  if (p == end) {
    where_ = Where::kNumberPoint;
    return;
  }
  if (!isDigit(*p)) return failByte(p, "in a number, where a digit should be");
  ++p;

numberFraction:
  while (p != end && isDigit(*p)) ++p;
  if (p == end) {
    where_ = Where::kNumberFraction;
    return;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    goto numberExponent;
  }
  goto afterValue;

numberExponent:
  if (p == end) {
    where_ = Where::kNumberExponent;
    return;
  }
  if (*p == '+' || *p == '-') ++p;

numberExponentSign:
  if (p == end) {
    where_ = Where::kNumberExponentSign;
    return;
  }
  if (!isDigit(*p)) return failByte(p, "in a number, where a digit should be");
  ++p;

numberExponentDigits:
  while (p != end && isDigit(*p)) ++p;
  if (p == end) {
    where_ = Where::kNumberExponentDigits;
    return;
  }

afterValue:
  // Between an object's members mostly just ',' and the next key's quote.
  if (inObject_ && end - p >= 2 && p[0] == ',' && p[1] == '"') {
    ++p;
    goto beginKey;
  }
  if (!skipToByte(p, end)) {
    where_ = Where::kAfterValue;
    return;
  }
  c = static_cast<unsigned char>(*p);
  if (inObject_) {
    if (c == ',') {
      ++p;
      goto key;
    }
    if (c != '}') return failByte(p, "where ',' or '}' should follow an object member");
  } else {
    if (depth_ == 0) return failByte(p, "after the document's value");
    if (c == ',') {
      ++p;
      goto value;
    }
    if (c != ']') return failByte(p, "where ',' or ']' should follow an array element");
  }
  ++p;

close:
  --depth_;
  inObject_ = depth_ != 0 && levelIsObject(depth_ - 1);
  if (!skipping_) {
    handler_->onEnd();
  } else if (depth_ == skipDepth_) {
    skipping_ = false;
  }
  goto afterValue;
}

}  // namespace dutylamp
