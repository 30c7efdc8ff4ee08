// A streaming reader for JSON text (RFC 8259). It takes the text in pieces
// cut anywhere, even inside a string, an escape or a UTF-8 sequence, checks
// the syntax as the bytes come and tells a handler what it reads. The
// structure (values, members, elements and the bytes between them) is one
// short loop, read(); each kind of token is read by a function of its own
// with its grammar above it: readString (with readEscape and readUtf8),
// readNumber, readLiteral. Between two pieces the reader keeps where it
// stands in the structure, the open brackets (a bit each, so no input makes
// it recurse) and what an unfinished token still needs; a string it skips
// costs no memory, whatever its length, nor does a key past the longest
// its handler tells apart. The fast paths (a string scanned sixteen bytes
// at a time and, when plain and within one piece, handed out as a view of
// it; the key a handler expects compared with its quote and ':' at once; a
// literal compared whole; the next key's quote right after ',') sit in the
// functions of their tokens and test the bytes the grammar would.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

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

// Whether Handler states the longest member key it tells apart.
template <class Handler>
concept BoundsKeys = requires {
  { Handler::kLongestKey } -> std::convertible_to<std::size_t>;
};

// JsonReader's handler is a class with these members, which the reader
// calls in document order (inline, which is why the reader is a template):
//   JsonRead onValue(JsonValue kind);
//       A value begins: the document's, an array element or a member's.
//       Nothing is said of values inside one that was skipped.
//   void onKey(std::string_view key, bool inPiece);
//       The decoded key of a member of an object being read; its value
//       comes next. Of a key longer than kLongestKey (below), only its
//       first kLongestKey + 1 bytes: a prefix that no key the handler
//       tells apart equals.
//   void onString(std::string_view text, bool inPiece);
//       The decoded text of a string whose onValue answered kRead.
//   void onEnd();
//       An array or object being read has closed.
// and, optionally, to bound what a member key costs:
//   static constexpr std::size_t kLongestKey;
//       The longest decoded key the handler tells apart. The reader holds
//       no more of a key than one byte past it, however long the key,
//       which is still checked to its end; without it, keys come whole.
// and, optionally, to have the key it expects next compared in one go:
//   const JsonKey* expectedKey();
//       Asked as a key of an object being read begins: the key the handler
//       expects, or null.
//   void onExpectedKey();
//       Called in place of onKey when the key is the expected one.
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

  [[nodiscard]] bool failed() const noexcept { return place_ == Place::kFailed; }

  // The description of the first syntax error, once failed(): the byte
  // and what was expected there, or the end of the input. Never a byte
  // offset.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }

 private:
  // Where the reader stands in the structure between two bytes.
  enum class Place : std::uint8_t {
    kValue,            // a value must begin: the document's, a member's, after ',' in an array
    kValueOrEndArray,  // right after '['
    kKeyOrEndObject,   // right after '{'
    kKey,              // after ',' in an object
    kColon,            // after a member key
    kAfterValue,       // a value is complete
    kInKey,            // inside a member key; string_ says where
    kInString,         // inside a string value; string_ says where
    kInNumber,         // inside a number; number_ says where
    kInLiteral,        // inside true, false or null; literal_ says where
    kFailed,           // after a syntax error, which error_ describes
  };

  // Where an unfinished string stands.
  enum class InString : std::uint8_t {
    kText,                // between two characters
    kEscape,              // after '\'
    kHex,                 // in the four digits of a \u escape
    kAfterHigh,           // after the \u escape of a high surrogate (decoding only)
    kAfterHighBackslash,  // after that and a '\'
    kUtf8,                // in a multi-byte UTF-8 sequence (decoding only)
  };

  // What an unfinished string still needs. One that is skipped needs `at`
  // and, in a \u escape, the count of its digits: never its bytes.
  struct StringState {
    InString at = InString::kText;
    bool decode = false;           // its text is gathered for the handler
    bool buffered = false;         // buffer_ holds its text so far; else all of it is in the piece
    std::uint8_t hexDigits = 0;    // of the \u escape, read so far [0, 3]
    std::uint16_t hex = 0;         // their value
    std::uint16_t high = 0;        // a high surrogate waiting for its low half, or 0
    std::uint8_t utf8Lead = 0;     // the UTF-8 sequence's first byte
    std::uint8_t utf8Taken = 0;    // its bytes read so far [1, 3]
    std::size_t keep = kAllBytes;  // of its text, the bytes kept: kKeyBytesKept or kAllBytes
    std::size_t length = 0;        // its text's bytes so far; buffer_ holds the first `keep`
  };

  // Where an unfinished number stands. Its bytes are checked, never kept.
  enum class InNumber : std::uint8_t {
    kStart,           // before its first byte, '-' or a digit
    kSign,            // after its '-'
    kInteger,         // in the digits of its integer part
    kAfterZero,       // after a leading 0, where no digit may follow
    kPoint,           // after its '.'
    kFraction,        // in the digits after the point
    kExponent,        // after 'e' or 'E'
    kExponentSign,    // after the exponent's sign
    kExponentDigits,  // in the exponent's digits
  };

  // An unfinished literal: which of json_reader::kLiterals, and how many of
  // its bytes matched.
  struct LiteralState {
    std::uint8_t word = 0;
    std::uint8_t matched = 0;
  };

  // skippedAt_ when the handler hears of every value.
  static constexpr std::size_t kNotSkipping = std::numeric_limits<std::size_t>::max();

  // Of a string value, every byte of its text is kept; of a key, one past
  // the longest the handler tells apart, so that a longer key still
  // differs from each of them and no key costs more, however long.
  static constexpr std::size_t kAllBytes = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kKeyBytesKept = [] {
    if constexpr (BoundsKeys<Handler>) {
      static_assert(Handler::kLongestKey < kAllBytes);
      return std::size_t{Handler::kLongestKey} + 1;
    } else {
      return kAllBytes;
    }
  }();

  // Where reading goes on: at byte p, at a place in the structure. Token
  // functions take the byte and return this, so that no position lives
  // anywhere but in registers.
  struct Cursor {
    const char* p;
    Place place;
  };

  [[nodiscard]] bool skipping() const noexcept { return skippedAt_ != kNotSkipping; }

  Cursor beginValue(const char* p, const char* end, std::string_view where);
  Cursor beginStringValue(const char* p, const char* end);
  Cursor beginKey(const char* p, const char* end);
  Cursor afterValue(const char* p, const char* end);
  Place open(JsonValue kind);
  void close();

  template <bool kDecode>
  Cursor beginString(const char* p, const char* end, Place in);
  template <bool kDecode>
  Cursor readString(const char* run, const char* p, const char* end, Place in);
  template <bool kDecode>
  Cursor endString(const char* run, const char* quote, Place in);
  template <bool kDecode>
  bool readEscape(const char*& p, const char* end);
  void beginHex() noexcept;
  void endHex();
  void loneHigh();
  void beginUtf8(const char*& p, const char*& run);
  void readUtf8(const char*& p, const char* end, const char*& run);
  // Moves the text's bytes from run to `to` into buffer_.
  void flush(const char*& run, const char* to);
  // Adds decoded bytes to the text in buffer_, or takes back its last
  // `bytes`; buffer_ keeps no more of it than string_.keep.
  void add(std::string_view bytes);
  void takeBack(std::size_t bytes);

  Cursor readNumber(const char* p, const char* end);
  Cursor readLiteral(const char* p, const char* end);

  // Notes "unexpected byte ..." for the byte at `at`, what was expected
  // there being `where`.
  Cursor fail(const char* at, std::string_view where);

  Handler* handler_;
  Place place_ = Place::kValue;
  bool inObject_ = false;  // the innermost open bracket is an object's
  std::size_t depth_ = 0;  // open brackets
  // A bit per open bracket, level 0 the outermost: that level is an
  // object. The word of the innermost levels, [64 * ((depth_ - 1) / 64),
  // depth_), is at hand in innerLevels_, as a roster's two levels always
  // are (indexing the deque at each bracket cost 3 % of the reader's
  // instructions on a roster); each word below it is stored in
  // outerLevels_ as the depth passes its end. A deque grows by blocks and
  // never copies the words it holds, so a body of nothing but '[' peaks at
  // its bits, not at twice them as a doubling vector would.
  std::uint64_t innerLevels_ = 0;
  std::deque<std::uint64_t> outerLevels_;
  std::size_t skippedAt_ = kNotSkipping;  // depth_ outside the container the handler skips
  StringState string_;
  InNumber number_ = InNumber::kStart;
  LiteralState literal_;
  std::string buffer_;  // a decoded string's text where it cannot be a view of the piece
  std::string error_;
};

namespace json_reader {

inline constexpr std::string_view kLiterals[] = {"true", "false", "null"};
inline constexpr JsonValue kLiteralValues[] = {JsonValue::kTrue, JsonValue::kFalse,
                                               JsonValue::kNull};
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Gives back the memory of `buffer` once its text has been handed on, if
// it grew past 4 KiB: one long text must not stay held for the rest of
// the body, while the usual short ones reuse their buffer. For the
// reader's buffer and for the texts a handler holds between pieces.
inline void giveBackIfLong(std::string& buffer) noexcept {
  constexpr std::size_t kBytesKept = 4096;
  if (buffer.capacity() > kBytesKept) std::string().swap(buffer);
}

// "unexpected byte 'x' " + where, the byte quoted so that the description
// stays one line of printable ASCII.
[[nodiscard]] std::string unexpectedByte(char byte, std::string_view where);

// The UTF-8 form of a code point: its first `size` bytes.
struct Utf8Form {
  std::array<char, 4> bytes;
  std::size_t size;

  [[nodiscard]] std::string_view text() const noexcept { return {bytes.data(), size}; }
};

// The UTF-8 form of `codePoint` (at most U+10FFFF, no surrogate).
[[nodiscard]] Utf8Form utf8Of(std::uint32_t codePoint) noexcept;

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

// ws = *( %x20 / %x09 / %x0A / %x0D ): moves p past white space to the
// next byte; false when the piece ends first. Between tokens there is
// mostly none, so that is tested first.
[[nodiscard, gnu::always_inline]] inline bool skipToByte(const char*& p, const char* end) noexcept {
  constexpr std::uint64_t kWhiteSpace = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                        (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r');
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c > ' ' || ((kWhiteSpace >> c) & 1U) == 0) [[likely]] {
      return true;
    }
  }
  return false;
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

// escape = '"' / '\' / '/' / 'b' / 'f' / 'n' / 'r' / 't' (after '\', and
// 'u' 4HEXDIG, read apart): the byte a one-letter escape stands for, or
// '\0' when `c` is none.
[[nodiscard]] constexpr char unescaped(char c) noexcept {
  switch (c) {
    case '"':
    case '\\':
    case '/':
      return c;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return '\0';
  }
}

// The bytes of the well-formed UTF-8 sequence `lead` begins (2 to 4), or 0
// when it begins none: a continuation byte, an overlong lead (C0, C1) or
// one past U+10FFFF (F5 and more).
[[nodiscard]] constexpr std::uint8_t utf8Length(std::uint8_t lead) noexcept {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `c` may follow the `taken` bytes (1 to 3) of a sequence that
// `lead` began. Only the second byte has narrower ranges: they exclude
// overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF
// (F4).
[[nodiscard]] constexpr bool continuesUtf8(std::uint8_t lead, std::uint8_t taken,
                                           std::uint8_t c) noexcept {
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (taken == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return c >= low && c <= high;
}

}  // namespace json_reader

template <class Handler>
void JsonReader<Handler>::finish() {
  if (place_ == Place::kFailed) return;
  // The document's value is complete, or is a number, which ends where the
  // text does.
  const bool numberComplete =
      place_ == Place::kInNumber &&
      (number_ == InNumber::kInteger || number_ == InNumber::kAfterZero ||
       number_ == InNumber::kFraction || number_ == InNumber::kExponentDigits);
  if (depth_ == 0 && (place_ == Place::kAfterValue || numberComplete)) {
    place_ = Place::kAfterValue;
    return;
  }
  error_ = "unexpected end of the input";
  place_ = Place::kFailed;
}

// text = ws value ws
// value = object / array / string / number / literal
// object = '{' ws [ member ws *( ',' ws member ws ) ] '}'
// member = string ws ':' ws value
// array = '[' ws [ value ws *( ',' ws value ws ) ] ']'
//
// Each place in the structure is a case; a piece that ends at one stores
// it in place_, and the next piece resumes there. Tokens are read by their
// own functions, which say where the structure goes on.
template <class Handler>
void JsonReader<Handler>::read(std::string_view piece) {
  using json_reader::skipToByte;
  constexpr std::string_view kWhereValue = "where a value should begin";
  constexpr std::string_view kWhereValueOrEnd = "where a value or ']' should begin";
  const char* const end = piece.data() + piece.size();
  Cursor at{piece.data(), place_};
  while (at.p != end) {
    switch (at.place) {
      case Place::kValue:
      case Place::kValueOrEndArray:
        if (!skipToByte(at.p, end)) break;
        if (*at.p == ']' && at.place == Place::kValueOrEndArray) {
          close();
          at = {at.p + 1, Place::kAfterValue};
        } else {
          at = beginValue(at.p, end, at.place == Place::kValue ? kWhereValue : kWhereValueOrEnd);
        }
        break;
      case Place::kKey:
      case Place::kKeyOrEndObject:
        if (!skipToByte(at.p, end)) break;
        if (*at.p == '"') {
          at = beginKey(at.p + 1, end);
        } else if (*at.p == '}' && at.place == Place::kKeyOrEndObject) {
          close();
          at = {at.p + 1, Place::kAfterValue};
        } else {
          at = fail(at.p, at.place == Place::kKey ? "where a member key should begin"
                                                  : "where a member key or '}' should begin");
        }
        break;
      case Place::kColon:
        if (!skipToByte(at.p, end)) break;
        at = *at.p == ':' ? Cursor{at.p + 1, Place::kValue}
                          : fail(at.p, "where ':' should follow a member key");
        break;
      case Place::kAfterValue:
        if (!skipToByte(at.p, end)) break;
        at = afterValue(at.p, end);
        break;
      case Place::kInKey:
      case Place::kInString:
        at = string_.decode ? readString<true>(at.p, at.p, end, at.place)
                            : readString<false>(at.p, at.p, end, at.place);
        break;
      case Place::kInNumber:
        at = readNumber(at.p, end);
        break;
      case Place::kInLiteral:
        at = readLiteral(at.p, end);
        break;
      case Place::kFailed:
        place_ = Place::kFailed;
        return;
    }
  }
  place_ = at.place;
}

// value = object / array / string / number / literal, from its first byte
// at p, which tells its kind: the handler hears of it (unless it is inside
// a skipped container), then its token is read or its bracket opened.
// `where` says what was expected, for a byte that begins no value.
template <class Handler>
[[gnu::always_inline]] inline auto JsonReader<Handler>::beginValue(const char* p, const char* end,
                                                                   std::string_view where)
    -> Cursor {
  switch (*p) {
    case '"':
      return beginStringValue(p, end);
    case '{':
      return {p + 1, open(JsonValue::kObject)};
    case '[':
      return {p + 1, open(JsonValue::kArray)};
    case 't':
    case 'f':
      // One way for both, with no branch on which it is: a roster's flags
      // follow no pattern that a branch predictor could learn.
      literal_ = {static_cast<std::uint8_t>(*p == 't' ? 0 : 1), 0};
      if (!skipping()) {
        static_cast<void>(handler_->onValue(json_reader::kLiteralValues[literal_.word]));
      }
      return readLiteral(p, end);
    case 'n':
      literal_ = {2, 0};
      if (!skipping()) static_cast<void>(handler_->onValue(JsonValue::kNull));
      return readLiteral(p, end);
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
      if (!skipping()) static_cast<void>(handler_->onValue(JsonValue::kNumber));
      number_ = InNumber::kStart;
      return readNumber(p, end);
    default:
      return fail(p, where);
  }
}

// A string value, from its opening quote at p.
template <class Handler>
[[gnu::always_inline]] inline auto JsonReader<Handler>::beginStringValue(const char* p,
                                                                         const char* end)
    -> Cursor {
  if (skipping() || handler_->onValue(JsonValue::kString) == JsonRead::kSkip) {
    return beginString<false>(p + 1, end, Place::kInString);
  }
  return beginString<true>(p + 1, end, Place::kInString);
}

// member = string ws ':' ws value, from just past the key's opening quote.
// The key the handler expects, with its closing quote and ':', is one
// compare where the piece holds the bytes it takes; where it does not, or
// the key differs, the key is read as any other string.
template <class Handler>
[[gnu::always_inline]] inline auto JsonReader<Handler>::beginKey(const char* p, const char* end)
    -> Cursor {
  if (skipping()) return beginString<false>(p, end, Place::kInKey);
  if constexpr (ExpectsKeys<Handler>) {
    const JsonKey* const expected = handler_->expectedKey();
    if (expected != nullptr && end - p >= static_cast<std::ptrdiff_t>(JsonKey::kBytes) &&
        expected->startsAt(p)) {
      p += expected->size() + 2;
      handler_->onExpectedKey();
      return {p, Place::kValue};
    }
  }
  return beginString<true>(p, end, Place::kInKey);
}

// After a value, at a byte other than white space: ',' and the next member
// or element, or the bracket that closes them.
template <class Handler>
[[gnu::always_inline]] inline auto JsonReader<Handler>::afterValue(const char* p, const char* end)
    -> Cursor {
  const char c = *p;
  if (inObject_) {
    if (c == ',') {
      // Between members mostly just ',' and the next key's quote.
      if (end - p >= 2 && p[1] == '"') return beginKey(p + 2, end);
      return {p + 1, Place::kKey};
    }
    if (c != '}') return fail(p, "where ',' or '}' should follow an object member");
  } else {
    if (depth_ == 0) return fail(p, "after the document's value");
    if (c == ',') return {p + 1, Place::kValue};
    if (c != ']') return fail(p, "where ',' or ']' should follow an array element");
  }
  close();
  return {p + 1, Place::kAfterValue};
}

// A bracket opens: returns the place right after it. Unless it is inside
// a skipped container the handler says whether it reads it; a skipped one
// is still checked to its end.
template <class Handler>
[[gnu::always_inline]] inline auto JsonReader<Handler>::open(JsonValue kind) -> Place {
  if (!skipping() && handler_->onValue(kind) == JsonRead::kSkip) skippedAt_ = depth_;
  const bool isObject = kind == JsonValue::kObject;
  if (depth_ % 64 == 0 && depth_ != 0) [[unlikely]] {
    const std::size_t below = depth_ / 64 - 1;  // the word innerLevels_ held so far
    if (below == outerLevels_.size()) {
      outerLevels_.push_back(innerLevels_);
    } else {
      outerLevels_[below] = innerLevels_;
    }
  }
  const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
  innerLevels_ = isObject ? (innerLevels_ | bit) : (innerLevels_ & ~bit);
  ++depth_;
  inObject_ = isObject;
  return isObject ? Place::kKeyOrEndObject : Place::kValueOrEndArray;
}

// The innermost bracket closes.
template <class Handler>
inline void JsonReader<Handler>::close() {
  --depth_;
  if (depth_ % 64 == 0 && depth_ != 0) [[unlikely]] {
    innerLevels_ = outerLevels_[depth_ / 64 - 1];  // the word below comes back
  }
  inObject_ = depth_ != 0 && ((innerLevels_ >> ((depth_ - 1) % 64)) & 1U) != 0;
  if (!skipping()) {
    handler_->onEnd();
  } else if (depth_ == skippedAt_) {
    skippedAt_ = kNotSkipping;
  }
}

// string = '"' *char '"'
// char = %x20-21 / %x23-5B / %x5D-FF / '\' escape
// From just past the opening quote. Most strings hold no escape (nor, when
// decoded, a byte of 0x80 or more) and close in the piece they begin in:
// one scan, sixteen bytes at a time, finds their closing quote, and the
// text is the piece's bytes, handed out as they stand. Any other goes on
// in readString. `in` says whether the string is a member key (kInKey) or
// a value (kInString).
template <class Handler>
template <bool kDecode>
[[gnu::always_inline]] inline auto JsonReader<Handler>::beginString(const char* p, const char* end,
                                                                    Place in) -> Cursor {
  const char* const special = json_reader::findSpecial<kDecode>(p, end);
  string_ = StringState{};
  string_.decode = kDecode;
  string_.keep = in == Place::kInKey ? kKeyBytesKept : kAllBytes;
  if (special != end && *special == '"') return endString<kDecode>(p, special, in);
  return readString<kDecode>(p, special, end, in);
}

// The string's bytes from p on, its text since run not yet in buffer_.
// Decoded, bytes of 0x80 and more are read as UTF-8 (readUtf8); skipped,
// they are plain bytes, as none is a syntax error. The text of a string
// that needs no change and closes in the piece it began in is a view of
// the piece; any other is gathered in buffer_. Returns `in` when the piece
// ends inside the string. Out of line: few strings need it, and inlined at
// each place a string begins it would crowd the structure's loop.
template <class Handler>
template <bool kDecode>
[[gnu::noinline]] auto JsonReader<Handler>::readString(const char* run, const char* p,
                                                       const char* end, Place in) -> Cursor {
  while (p != end) {
    if (string_.at == InString::kText) {
      p = json_reader::findSpecial<kDecode>(p, end);
      if (p == end) break;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') return endString<kDecode>(run, p, in);
      if (c == '\\') {
        if constexpr (kDecode) flush(run, p);
        string_.at = InString::kEscape;
        run = ++p;  // the escape's bytes are no text
      } else if (c < 0x20) {
        return fail(p, "in a string, where control bytes must be escaped");
      } else if constexpr (kDecode) {
        beginUtf8(p, run);  // 0x80 and more: the scan finds them only when decoding
      }
    } else if (string_.at == InString::kUtf8) {
      if constexpr (kDecode) readUtf8(p, end, run);
    } else {
      if (!readEscape<kDecode>(p, end)) return {p, Place::kFailed};
      run = p;  // what the escape stands for is in buffer_
    }
  }
  if constexpr (kDecode) flush(run, end);
  return {end, in};
}

// The closing quote at `quote`: the handler gets the text of a key or a
// value, the bytes since run added to what buffer_ holds, as much of it as
// string_.keep says; then a long text's buffer is given back.
template <class Handler>
template <bool kDecode>
[[gnu::always_inline]] inline auto JsonReader<Handler>::endString(const char* run,
                                                                  const char* quote, Place in)
    -> Cursor {
  const Place next = in == Place::kInKey ? Place::kColon : Place::kAfterValue;
  if constexpr (kDecode) {
    const bool inPiece = !string_.buffered;
    std::string_view text;
    if (inPiece) {
      text = std::string_view(run, static_cast<std::size_t>(quote - run)).substr(0, string_.keep);
    } else {
      flush(run, quote);
      text = buffer_;
    }
    if (in == Place::kInKey) {
      handler_->onKey(text, inPiece);
    } else {
      handler_->onString(text, inPiece);
    }
    if (!inPiece) json_reader::giveBackIfLong(buffer_);
  }
  return {quote + 1, next};
}

// escape = '\' ( '"' / '\' / '/' / 'b' / 'f' / 'n' / 'r' / 't' / 'u' 4HEXDIG )
// Reads on from string_.at, after the '\', until the escape is done and
// the text goes on (kText) or the piece ends; false at a syntax error.
// Decoded, a high-surrogate \u escape directly followed by a low-surrogate
// one stands for one character above U+FFFF, and any other surrogate
// escape for U+FFFD; what follows a lone high surrogate is read on its own.
template <class Handler>
template <bool kDecode>
[[gnu::always_inline]] inline bool JsonReader<Handler>::readEscape(const char*& p,
                                                                   const char* end) {
  while (string_.at != InString::kText && p != end) {
    const char c = *p;
    switch (string_.at) {
      case InString::kEscape:
        if (c == 'u') {
          beginHex();
        } else if (const char byte = json_reader::unescaped(c); byte != '\0') {
          if constexpr (kDecode) add(std::string_view(&byte, 1));
          string_.at = InString::kText;
        } else {
          fail(p, "after '\\' in a string, where an escape should be");
          return false;
        }
        ++p;
        break;
      case InString::kHex: {
        const int digit = hexValue(c);
        if (digit < 0) {
          fail(p, "in a \\u escape, where a hex digit should be");
          return false;
        }
        string_.hex = static_cast<std::uint16_t>(string_.hex * 16 + digit);
        ++p;
        if (++string_.hexDigits < 4) break;
        if constexpr (kDecode) {
          endHex();
        } else {
          string_.at = InString::kText;
        }
        break;
      }
      case InString::kAfterHigh:
        if (c == '\\') {
          string_.at = InString::kAfterHighBackslash;
          ++p;
        } else {
          loneHigh();  // and c is text
        }
        break;
      case InString::kAfterHighBackslash:
        if (c == 'u') {
          beginHex();
          ++p;
        } else {
          loneHigh();
          string_.at = InString::kEscape;  // and c is that escape's
        }
        break;
      case InString::kText:
      case InString::kUtf8:
        return true;  // not an escape's: readString sees to them
    }
  }
  return true;
}

template <class Handler>
inline void JsonReader<Handler>::beginHex() noexcept {
  string_.at = InString::kHex;
  string_.hexDigits = 0;
  string_.hex = 0;
}

// A \u escape's four digits are read (decoding).
template <class Handler>
void JsonReader<Handler>::endHex() {
  const std::uint16_t unit = string_.hex;
  const bool isHigh = unit >= 0xD800 && unit <= 0xDBFF;
  const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
  string_.at = InString::kText;
  if (string_.high != 0) {
    if (isLow) {
      add(json_reader::utf8Of(0x10000 + ((string_.high - 0xD800U) << 10) + (unit - 0xDC00U))
              .text());
      string_.high = 0;
      return;
    }
    loneHigh();
  }
  if (isHigh) {
    string_.high = unit;
    string_.at = InString::kAfterHigh;
    return;
  }
  add(json_reader::utf8Of(isLow ? std::uint32_t{0xFFFD} : std::uint32_t{unit}).text());
}

// The high surrogate waiting for its low half has none.
template <class Handler>
void JsonReader<Handler>::loneHigh() {
  add(json_reader::kReplacement);
  string_.high = 0;
  string_.at = InString::kText;
}

// A byte of 0x80 or more at p, in a string being decoded: the lead of a
// sequence, whose next bytes readUtf8 reads, or a byte that begins none,
// which becomes U+FFFD.
template <class Handler>
[[gnu::always_inline]] inline void JsonReader<Handler>::beginUtf8(const char*& p,
                                                                  const char*& run) {
  const auto lead = static_cast<std::uint8_t>(*p);
  if (json_reader::utf8Length(lead) == 0) {
    flush(run, p);
    add(json_reader::kReplacement);
    run = ++p;
    return;
  }
  string_.utf8Lead = lead;
  string_.utf8Taken = 1;
  string_.at = InString::kUtf8;
  ++p;
}

// A UTF-8 sequence's continuation bytes, as its lead allows them:
//   C2..DF 80..BF | E0 A0..BF 80..BF | E1..EC,EE..EF 80..BF 80..BF |
//   ED 80..9F 80..BF | F0 90..BF 80..BF 80..BF | F1..F3 (80..BF){3} |
//   F4 80..8F 80..BF 80..BF
// A well-formed sequence stays in the run as it stands. At a byte outside
// the range, the bytes taken begin no well-formed sequence: the lead and
// each continuation byte (none of which can lead one) become U+FFFD, and
// that byte is read afresh.
template <class Handler>
[[gnu::always_inline]] inline void JsonReader<Handler>::readUtf8(const char*& p, const char* end,
                                                                 const char*& run) {
  const std::uint8_t length = json_reader::utf8Length(string_.utf8Lead);
  for (; string_.utf8Taken < length; ++string_.utf8Taken, ++p) {
    if (p == end) return;
    if (!json_reader::continuesUtf8(string_.utf8Lead, string_.utf8Taken,
                                    static_cast<std::uint8_t>(*p))) {
      flush(run, p);
      takeBack(string_.utf8Taken);
      for (std::uint8_t taken = 0; taken < string_.utf8Taken; ++taken) {
        add(json_reader::kReplacement);
      }
      break;
    }
  }
  string_.at = InString::kText;
}

template <class Handler>
inline void JsonReader<Handler>::flush(const char*& run, const char* to) {
  if (!string_.buffered) {
    buffer_.clear();
    string_.buffered = true;
  }
  add(std::string_view(run, static_cast<std::size_t>(to - run)));
  run = to;
}

// buffer_ holds the text's first bytes, string_.keep of them at most:
// past that a key's bytes are counted, never held.
template <class Handler>
inline void JsonReader<Handler>::add(std::string_view bytes) {
  buffer_.append(bytes.substr(0, string_.keep - buffer_.size()));
  string_.length += bytes.size();
}

template <class Handler>
inline void JsonReader<Handler>::takeBack(std::size_t bytes) {
  string_.length -= bytes;
  if (buffer_.size() > string_.length) buffer_.resize(string_.length);
}

// number = [ '-' ] int [ frac ] [ exp ]
// int = '0' / ( %x31-39 *DIGIT )
// frac = '.' 1*DIGIT
// exp = ( 'e' / 'E' ) [ '+' / '-' ] 1*DIGIT
// Reads on from number_. The number ends before the first byte that
// cannot go on with it, which is read afresh as what follows the value.
template <class Handler>
auto JsonReader<Handler>::readNumber(const char* p, const char* end) -> Cursor {
  constexpr std::string_view kWhereDigit = "in a number, where a digit should be";
  for (; p != end; ++p) {
    const char c = *p;
    switch (number_) {
      case InNumber::kStart:
        if (c == '-') {
          number_ = InNumber::kSign;
          break;
        }
        [[fallthrough]];
      case InNumber::kSign:
        if (!isDigit(c)) return fail(p, kWhereDigit);
        number_ = c == '0' ? InNumber::kAfterZero : InNumber::kInteger;
        break;
      case InNumber::kInteger:
        if (isDigit(c)) break;
        [[fallthrough]];
      case InNumber::kAfterZero:
        if (c == '.') {
          number_ = InNumber::kPoint;
        } else if (c == 'e' || c == 'E') {
          number_ = InNumber::kExponent;
        } else {
          return {p, Place::kAfterValue};
        }
        break;
      case InNumber::kPoint:
        if (!isDigit(c)) return fail(p, kWhereDigit);
        number_ = InNumber::kFraction;
        break;
      case InNumber::kFraction:
        if (isDigit(c)) break;
        if (c != 'e' && c != 'E') return {p, Place::kAfterValue};
        number_ = InNumber::kExponent;
        break;
      case InNumber::kExponent:
        if (c == '+' || c == '-') {
          number_ = InNumber::kExponentSign;
          break;
        }
        [[fallthrough]];
      case InNumber::kExponentSign:
        if (!isDigit(c)) return fail(p, kWhereDigit);
        number_ = InNumber::kExponentDigits;
        break;
      case InNumber::kExponentDigits:
        if (!isDigit(c)) return {p, Place::kAfterValue};
        break;
    }
  }
  return {end, Place::kInNumber};
}

// literal = 'true' / 'false' / 'null'
// Reads on from literal_. The whole word is one compare where the piece
// holds it, as it mostly does (a roster entry's true or false); else byte
// by byte, which also says where a byte differs.
template <class Handler>
[[gnu::always_inline]] inline auto JsonReader<Handler>::readLiteral(const char* p, const char* end)
    -> Cursor {
  const std::string_view word = json_reader::kLiterals[literal_.word];
  if (literal_.matched == 0 && end - p >= 5 && json_reader::startsWithLiteral(p, literal_.word)) {
    return {p + word.size(), Place::kAfterValue};
  }
  for (; literal_.matched < word.size(); ++literal_.matched, ++p) {
    if (p == end) return {end, Place::kInLiteral};
    if (*p != word[literal_.matched]) return fail(p, std::string("in the literal ").append(word));
  }
  return {p, Place::kAfterValue};
}

template <class Handler>
[[gnu::cold]] auto JsonReader<Handler>::fail(const char* at, std::string_view where) -> Cursor {
  error_ = json_reader::unexpectedByte(*at, where);
  return {at, Place::kFailed};
}

}  // namespace dutylamp
