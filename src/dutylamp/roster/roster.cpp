// Decoding the roster document into records, and the decoding stage that
// ends the run when the document is not a roster.
#include "dutylamp/roster/roster.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "dutylamp/base/report.hpp"
#include "dutylamp/roster/json_reader.hpp"

namespace dutylamp {
namespace {

// The members' keys in the order of OncallAdmins' fields; that order also
// decides between fields when a key matches only with letter case ignored.
constexpr std::array<std::string_view, 6> kKeys = {"email",  "end_time",    "start_time",
                                                   "jabber", "last_active", "oncall_active"};
constexpr std::size_t kOncallActive = 5;

// A record that carries even just an e-mail address and a last-activity
// time takes some 70 bytes of body, a full one about 200. Reserving a record
// for every 64 bytes spares the list from regrowing, and with it the moment
// of holding two copies; pages reserved but never written cost address
// space only, not memory.
constexpr std::size_t kSmallestTypicalRecordBytes = 64;

// Whether `key` equals `fieldKey` (lowercase ASCII letters and '_') under
// Unicode simple case folding. Of all the characters that fold to an ASCII
// letter, only the upper-case letters and U+017F (long s, which folds to
// 's') can occur here: the Kelvin sign folds to 'k', which no key contains.
[[nodiscard]] bool equalFolded(std::string_view key, std::string_view fieldKey) noexcept {
  std::size_t at = 0;
  for (const char wanted : fieldKey) {
    if (at == key.size()) return false;
    const char c = key[at];
    if (c == wanted || (wanted >= 'a' && wanted <= 'z' && c == wanted - ('a' - 'A'))) {
      ++at;
    } else if (wanted == 's' && key.substr(at, 2) == "\xC5\xBF") {
      at += 2;
    } else {
      return false;
    }
  }
  return at == key.size();
}

// The field whose key is exactly `key`, or kKeys.size(). The keys' lengths
// all differ, so the length picks the one candidate; comparing a constant
// number of bytes lets the compiler do it in a register or two.
[[nodiscard, gnu::always_inline]] inline std::size_t exactField(std::string_view key) noexcept {
  const auto is = [&](std::size_t field, std::size_t length) {
    return std::memcmp(key.data(), kKeys[field].data(), length) == 0 ? field : kKeys.size();
  };
  switch (key.size()) {
    case kKeys[0].size():
      return is(0, kKeys[0].size());
    case kKeys[1].size():
      return is(1, kKeys[1].size());
    case kKeys[2].size():
      return is(2, kKeys[2].size());
    case kKeys[3].size():
      return is(3, kKeys[3].size());
    case kKeys[4].size():
      return is(4, kKeys[4].size());
    case kKeys[5].size():
      return is(5, kKeys[5].size());
    default:
      return kKeys.size();
  }
}

// The field a decoded member key fills, or kKeys.size() for none.
[[nodiscard, gnu::always_inline]] inline std::size_t fieldFor(std::string_view key) noexcept {
  const std::size_t exact = exactField(key);
  if (exact != kKeys.size()) return exact;
  for (std::size_t field = 0; field < kKeys.size(); ++field) {
    if (equalFolded(key, kKeys[field])) return field;
  }
  return kKeys.size();
}

// The kind of the value that starts with `token`, for a description.
[[nodiscard]] std::string_view kindOf(JsonToken token) noexcept {
  switch (token) {
    case JsonToken::kString:
      return "a string";
    case JsonToken::kNumber:
      return "a number";
    case JsonToken::kTrue:
    case JsonToken::kFalse:
      return "a bool";
    case JsonToken::kBeginObject:
      return "an object";
    default:
      return "an array";
  }
}

// document = 'null' / '[' *( object / 'null' ) ']', with any other members'
// values skipped. Decoding stops at the first value of the wrong kind, but
// the rest is still read: a syntax error anywhere outranks that fault.
class RosterDecoder {
 public:
  RosterDecoder(std::string_view body, RosterReading reading)
      : reader_(body, reading.scan), body_(body), wholeRecords_(reading.wholeRecords) {}

  Result<std::optional<Roster>> decode() {
    const JsonToken top = reader_.next();
    if (top == JsonToken::kNull) {
      if (reader_.next() != JsonToken::kEnd) return Error{reader_.error()};
      return std::optional<Roster>();
    }
    if (top == JsonToken::kError) return Error{reader_.error()};
    if (top != JsonToken::kBeginArray) {
      return faultThenRest(std::string(kindOf(top)) + " where the roster needs an array or null");
    }
    Roster roster{Oncall(body_)};
    roster.admins.reserve(body_.size() / kSmallestTypicalRecordBytes);
    for (std::size_t record = 1;; ++record) {
      if (const std::optional<JsonReader::FlatElement> flat =
              wholeRecords_ ? reader_.readFlatElement(members_) : std::nullopt) {
        roster.admins.addRecord();
        Result<void> filled =
            readFlatRecord(roster.admins, std::span(members_).first(flat->members));
        if (filled && !flat->complete) filled = readRecord(roster.admins);
        if (!filled) return failRecord(filled, record);
        continue;
      }
      const JsonToken element = reader_.next();
      if (element == JsonToken::kEndArray) break;
      if (element == JsonToken::kError) return Error{reader_.error()};
      if (element == JsonToken::kNull) {
        roster.admins.addRecord();
        continue;
      }
      if (element != JsonToken::kBeginObject) {
        return faultThenRest(std::string(kindOf(element)) + " where record " +
                             std::to_string(record) + " of the roster needs an object or null");
      }
      roster.admins.addRecord();
      if (const Result<void> filled = readRecord(roster.admins); !filled) {
        return failRecord(filled, record);
      }
    }
    if (reader_.next() != JsonToken::kEnd) return Error{reader_.error()};
    return std::optional<Roster>(std::move(roster));
  }

 private:
  // Fills the last record of `admins` from the members of an object that
  // the reader has just read in one go. Fails with the description of the
  // first value of the wrong kind. Either way those members held no syntax
  // error, so the reader may go on from after them.
  Result<void> readFlatRecord(Oncall& admins, std::span<const JsonReader::FlatMember> members) {
    for (const JsonReader::FlatMember& member : members) {
      const std::size_t field =
          fieldFor(member.keyIsVerbatim ? member.key : reader_.decodeFlatText(member.key));
      if (field == kKeys.size()) continue;
      const bool verbatim = member.textIsVerbatim;
      const std::string_view text = verbatim ? member.text : reader_.decodeFlatText(member.text);
      if (!assign(admins, field, member.value, text, verbatim)) {
        return Error{wrongKind(field, member.value)};
      }
    }
    return {};
  }

  // Fills the last record of `admins` from the members of an object, token
  // by token, from just after its '{' or a member, through its '}'. Fails
  // with the reader's syntax error, or with the description of the first
  // value of the wrong kind (the reader then stands right after that
  // value's first token, and holds no error).
  Result<void> readRecord(Oncall& admins) {
    for (;;) {
      const JsonToken member = reader_.next();
      if (member == JsonToken::kEndObject) return {};
      if (member != JsonToken::kKey) return Error{reader_.error()};
      const std::size_t field = fieldFor(reader_.text());
      if (field == kKeys.size()) {
        if (reader_.skipValue() == JsonToken::kError) return Error{reader_.error()};
        continue;
      }
      const JsonToken value = reader_.next();
      if (value == JsonToken::kError) return Error{reader_.error()};
      if (!assign(admins, field, value, reader_.text(), reader_.textIsVerbatim())) {
        return Error{wrongKind(field, value)};
      }
    }
  }

  // The outcome of a record that failed: its syntax error, or else its
  // value of the wrong kind once the rest of the body is read for syntax.
  Result<std::optional<Roster>> failRecord(const Result<void>& filled, std::size_t record) {
    if (!reader_.error().empty()) return Error{reader_.error()};
    return faultThenRest(filled.error() + ", in record " + std::to_string(record));
  }

  // Sets `field` of the last record of `admins` from a member's value that
  // begins with `value`; `text` is a string's decoded text, which views the
  // body when `verbatim`. Null leaves the field as it was. Returns false,
  // changing nothing, for a value of the wrong kind.
  [[nodiscard]] static bool assign(Oncall& admins, std::size_t field, JsonToken value,
                                   std::string_view text, bool verbatim) {
    if (value == JsonToken::kNull) return true;
    if (field == kOncallActive) {
      if (value != JsonToken::kTrue && value != JsonToken::kFalse) return false;
      admins.setOncallActive(value == JsonToken::kTrue);
      return true;
    }
    if (value != JsonToken::kString) return false;
    if (verbatim) {
      admins.setText(static_cast<AdminText>(field), text);
    } else {
      admins.copyText(static_cast<AdminText>(field), text);
    }
    return true;
  }

  // The description of a value that begins with `value` for `field`.
  [[nodiscard]] static std::string wrongKind(std::size_t field, JsonToken value) {
    if (field == kOncallActive) {
      return std::string(kindOf(value)) + " where OncallAdmins.oncall_active needs true or false";
    }
    return std::string(kindOf(value)) + " where OncallAdmins." + std::string(kKeys[field]) +
           " needs a string";
  }

  // Reads the rest of the body for syntax; `fault` stands unless it fails.
  Result<std::optional<Roster>> faultThenRest(std::string fault) {
    if (reader_.skipRest() == JsonToken::kError) return Error{reader_.error()};
    return Error{std::move(fault)};
  }

  JsonReader reader_;
  std::string_view body_;
  bool wholeRecords_;
  // Room for the six fields and as many other members; the token reader
  // takes any beyond. Kept here so that no record pays for setting it up.
  std::array<JsonReader::FlatMember, 12> members_;
};

}  // namespace

Result<std::optional<Roster>> decodeRoster(std::string_view body) {
  return decodeRoster(body, RosterReading{});
}

Result<std::optional<Roster>> decodeRoster(std::string_view body, RosterReading reading) {
  try {
    return RosterDecoder(body, reading).decode();
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to decode the roster"};
  }
}

Roster getLists(std::string_view body) {
  auto decoded = decodeRoster(body);
  if (!decoded) failUnknown(decoded.error());
  if (!decoded->has_value()) failUnknown("the roster document is null");
  return std::move(**decoded);
}

}  // namespace dutylamp
