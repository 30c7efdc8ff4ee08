// A single-pass pull reader for JSON text (RFC 8259), built for the roster:
// it hands out one token at a time, checks the syntax as it goes and keeps
// its nesting on a stack of one bit per level, so no input can make it
// recurse or allocate more than a bit for each open bracket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

// Checks that `text` is exactly one JSON value, optionally surrounded by
// space, tab, CR and LF. Succeeds, or fails with a message that describes the
// first syntax error (never a byte offset), or that memory ran out. Invalid
// UTF-8 inside strings is not a syntax error: readers repair it. Nesting
// depth is not limited; it costs a bit of memory a level.
[[nodiscard]] Result<void> checkJsonSyntax(std::string_view text);

// How readFlatElement scans strings: the widest way the processor has
// (kBest), or a narrower one, which gives the same members and texts; tests
// compare them. A way the processor lacks falls back to the widest it has.
// The token reader always takes the widest way.
enum class JsonScan : std::uint8_t {
  kBest,
  kSse2,  // 16 bytes at a time (every x86-64)
  kWord,  // 8 bytes at a time, on any processor
};

enum class JsonToken : std::uint8_t {
  kBeginArray,
  kEndArray,
  kBeginObject,
  kEndObject,
  kKey,  // a member key; text() holds it, and the member's value comes next
  kString,
  kNumber,
  kTrue,
  kFalse,
  kNull,
  kEnd,    // the document's value and its trailing white space are complete
  kError,  // a syntax error; error() describes it and every later call repeats it
};

// Reads `text` token by token. Strings come out decoded: escapes resolved, a
// high-surrogate escape directly followed by a low-surrogate escape joined,
// any other surrogate escape and every byte that does not begin well-formed
// UTF-8 replaced by U+FFFD. The input must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text, JsonScan scan = JsonScan::kBest) noexcept;

  // Reads the next token, decoding a key or string into text(). After kEnd
  // and kError it returns the same token again. May throw std::bad_alloc.
  [[nodiscard]] JsonToken next();

  // Reads the next value whole without decoding its strings (still checking
  // their syntax) and returns its first token (for a container, read on
  // through its closing bracket) or kError. Only meant where a value comes
  // next: right after kKey. May throw std::bad_alloc.
  [[nodiscard]] JsonToken skipValue();

  // Reads everything that is left without decoding. Returns kEnd or kError.
  // May throw std::bad_alloc.
  [[nodiscard]] JsonToken skipRest();

  // A member of a flat object: its key and its value as they stand in the
  // input, a string's without its quotes. A key or string that is verbatim
  // is its own decoded text; any other needs decodeFlatText.
  struct FlatMember {
    std::string_view key;
    std::string_view text;  // a string's, a number's or a literal's bytes
    JsonToken value;        // kString, kNumber, kTrue, kFalse or kNull
    bool keyIsVerbatim;
    bool textIsVerbatim;  // always true but for a kString
  };

  // How much of an object readFlatElement read.
  struct FlatElement {
    std::size_t members;  // written, in document order
    bool complete;        // the whole object; else next() reads on inside it
  };

  // In an array, where its next element or its end would be read (right
  // after kBeginArray or after an element): if an object comes next, reads
  // as much of it as is flat in one go. Flat means at most members.size()
  // members, each value a string, a number, true, false or null. Returns how
  // many members it wrote; when that was the whole object the reader stands
  // after it as after its kEndObject, else inside it, right after the last
  // member written (or its '{'), as if next() had handed out those tokens,
  // so that next() reads on from there: a nested value, a syntax error, a
  // member past the limit. Returns std::nullopt, leaving the reader as it
  // was, when no object comes next. It is the reading next() gives, only
  // faster: a roster is mostly such objects. May throw std::bad_alloc.
  [[nodiscard]] std::optional<FlatElement> readFlatElement(std::span<FlatMember> members);

  // The decoded text of a FlatMember's key or string (`raw`, from the last
  // readFlatElement) that is not verbatim, as next() would decode it. Valid
  // until the next read or decode. May throw std::bad_alloc.
  [[nodiscard]] std::string_view decodeFlatText(std::string_view raw);

  // The decoded key or string of the last kKey or kString token. It views
  // the input itself when textIsVerbatim(), else a buffer that the next read
  // overwrites.
  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  [[nodiscard]] bool textIsVerbatim() const noexcept { return verbatim_; }

  // The description of the syntax error after kError.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }

 private:
  // Where the reader stands in the grammar between two tokens.
  enum class State : std::uint8_t {
    kValue,            // a value must begin: at the start and after a member key
    kValueOrEndArray,  // right after '['
    kKeyOrEndObject,   // right after '{'
    kAfterValue,       // a value is complete
    kDone,             // kEnd or kError was returned
  };

  template <bool kDecode>
  JsonToken read();
  template <bool kDecode>
  JsonToken readValue(const char* where);
  template <bool kDecode>
  JsonToken readKey(const char* where);
  template <bool kDecode>
  bool readString();
  template <bool kDecode>
  bool readEscape(const char*& p);
  JsonToken skipTo(std::size_t depth);
  bool readNumber();
  bool readLiteral(std::string_view literal);

  void push(bool isObject);
  [[nodiscard]] bool topIsObject() const noexcept {
    return ((stack_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64)) & 1U) != 0;
  }
  void skipWhiteSpace() noexcept;
  JsonToken fail(std::string message);
  JsonToken failEnd();
  JsonToken failByte(const char* at, std::string_view where);

  const char* pos_;
  const char* end_;
  JsonScan scan_;  // never kBest
  State state_ = State::kValue;
  std::size_t depth_ = 0;
  std::vector<std::uint64_t> stack_;  // bit set: that level is an object
  std::string_view text_;
  bool verbatim_ = true;
  std::string buffer_;
  std::string error_;
};

}  // namespace dutylamp
