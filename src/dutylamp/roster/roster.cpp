// Reading the roster document as its pieces arrive, each entry handed on
// as it completes, and the decoding stage that ends the run when the
// document is not a roster.
#include "dutylamp/roster/roster.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/byte_words.hpp"
#include "dutylamp/base/report.hpp"
#include "dutylamp/roster/json_reader.hpp"

namespace dutylamp {
namespace {

// The members' keys in the order of OncallAdmins' fields; that order also
// decides between fields when a key matches only with letter case ignored.
constexpr std::array<std::string_view, 6> kKeys = {"email",  "end_time",    "start_time",
                                                   "jabber", "last_active", "oncall_active"};
constexpr std::size_t kEmail = 0;
constexpr std::size_t kLastActive = 4;
constexpr std::size_t kOncallActive = 5;
constexpr std::size_t kNoField = kKeys.size();
constexpr std::size_t kRecordStart = kNoField + 1;

// The keys as the reader compares an expected one, in the order of kKeys.
constexpr auto kExpectedKeys = []<std::size_t... kField>(std::index_sequence<kField...>) {
  return std::array{JsonKey(kKeys[kField])...};
}
(std::make_index_sequence<kKeys.size()>());

// The fields whose texts the check reads, and the texts they fill.
struct ReadText {
  std::size_t field;
  std::string_view OncallAdmins::*text;
};
constexpr std::array<ReadText, 2> kReadTexts = {
    {{kEmail, &OncallAdmins::Email}, {kLastActive, &OncallAdmins::Last_active}}};

// Whether `key` equals `fieldKey` (lowercase ASCII letters and '_') under
// Unicode simple case folding. Of all the characters that fold to an ASCII
// letter, only the upper-case letters and U+017F (long s, which folds to
// 's') can occur here: the Kelvin sign folds to 'k', which no key contains.
[[nodiscard]] bool equalFolded(std::string_view key, std::string_view fieldKey) noexcept {
  std::size_t at = 0;
  for (const char wanted : fieldKey) {
    if (at == key.size()) return false;
    const char c = key[at];
    if (toLower(c) == wanted) {
      ++at;
    } else if (wanted == 's' && key.substr(at, 2) == "\xC5\xBF") {
      at += 2;
    } else {
      return false;
    }
  }
  return at == key.size();
}

// The longest decoded key that equalFolded can match with a field's: the
// field's key with each 's' as the long s, two bytes.
constexpr std::size_t kLongestFoldedKey = [] {
  std::size_t longest = 0;
  for (const std::string_view key : kKeys) {
    longest = std::max(
        longest, key.size() + static_cast<std::size_t>(std::count(key.begin(), key.end(), 's')));
  }
  return longest;
}();

// A key of 4 to 16 bytes as two overlapping loads: its first and last
// eight bytes (four when it is shorter than eight), which together cover
// it, so two keys of one length are equal exactly when both loads are.
struct KeyBytes {
  std::uint64_t head;
  std::uint64_t tail;
};
[[nodiscard, gnu::always_inline]] inline KeyBytes keyBytes(const char* p,
                                                           std::size_t size) noexcept {
  if (size >= 8)
    return {loadLittleEndian<std::uint64_t>(p), loadLittleEndian<std::uint64_t>(p + size - 8)};
  return {loadLittleEndian<std::uint32_t>(p), loadLittleEndian<std::uint32_t>(p + size - 4)};
}

// For each key length, the field of that length (the keys' lengths all
// differ) and its bytes as keyBytes gives them.
struct FieldOfLength {
  std::size_t field = kNoField;
  KeyBytes bytes{};
};
constexpr std::size_t kLongestFieldKey =
    std::max_element(kKeys.begin(), kKeys.end(), [](std::string_view a, std::string_view b) {
      return a.size() < b.size();
    })->size();
static_assert(std::all_of(kKeys.begin(), kKeys.end(), [](std::string_view key) {
  return key.size() >= 4 && key.size() <= 16;  // what keyBytes covers
}));
const std::array<FieldOfLength, kLongestFieldKey + 1> kFieldOfLength = []() noexcept {
  std::array<FieldOfLength, kLongestFieldKey + 1> table{};
  for (std::size_t field = 0; field < kKeys.size(); ++field) {
    table[kKeys[field].size()] = {field, keyBytes(kKeys[field].data(), kKeys[field].size())};
  }
  return table;
}();

// The field whose key is exactly `key`, or kNoField: the length picks the
// one candidate, and two loads compare it without a loop or a call.
[[nodiscard, gnu::always_inline]] inline std::size_t exactField(std::string_view key) noexcept {
  if (key.size() < 4 || key.size() > kLongestFieldKey) return kNoField;
  const FieldOfLength& candidate = kFieldOfLength[key.size()];
  const KeyBytes bytes = keyBytes(key.data(), key.size());
  return candidate.field != kNoField && bytes.head == candidate.bytes.head &&
                 bytes.tail == candidate.bytes.tail
             ? candidate.field
             : kNoField;
}

// The field a decoded member key fills, or kNoField.
[[nodiscard, gnu::always_inline]] inline std::size_t fieldFor(std::string_view key) noexcept {
  const std::size_t exact = exactField(key);
  if (exact != kNoField) return exact;
  for (std::size_t field = 0; field < kKeys.size(); ++field) {
    if (equalFolded(key, kKeys[field])) return field;
  }
  return kNoField;
}

// The kind of a value, for a description.
[[nodiscard]] std::string_view kindOf(JsonValue kind) noexcept {
  switch (kind) {
    case JsonValue::kString:
      return "a string";
    case JsonValue::kNumber:
      return "a number";
    case JsonValue::kTrue:
    case JsonValue::kFalse:
      return "a bool";
    case JsonValue::kObject:
      return "an object";
    default:
      return "an array";
  }
}

// A kind of value as a bit of a set.
[[nodiscard]] constexpr std::uint8_t kindBit(JsonValue kind) noexcept {
  return static_cast<std::uint8_t>(1U << static_cast<unsigned>(kind));
}

// What a text field takes, what the flag takes, and every kind.
constexpr std::uint8_t kTextKinds = kindBit(JsonValue::kString) | kindBit(JsonValue::kNull);
constexpr std::uint8_t kFlagKinds =
    kindBit(JsonValue::kTrue) | kindBit(JsonValue::kFalse) | kindBit(JsonValue::kNull);
constexpr std::uint8_t kAnyKind = kindBit(JsonValue::kArray) * 2 - 1;  // kArray comes last

// The JSON reader's handler: turns the document's values into entries and
// hands each on as it completes. The first value of the wrong kind
// settles the outcome; from then on every value is skipped, while the
// reader still checks the rest, as a syntax error anywhere outranks that
// fault.
class RosterRecords {
 public:
  // No longer key fills a field, so the reader holds no more of one.
  static constexpr std::size_t kLongestKey = kLongestFoldedKey;

  RosterRecords() noexcept {
    for (std::size_t field = 0; field < members_.size(); ++field) {
      Member& member = members_[field];
      member.field = field;
      // A member the check does not read is skipped, its kind checked
      // (a string's syntax only, its bytes never collected).
      if (field < kOncallActive) member.atOnce = kTextKinds;
      if (field == kOncallActive) member.atOnce = kFlagKinds;
      if (field == kNoField) member.atOnce = kAnyKind;
    }
    for (std::size_t read = 0; read < kReadTexts.size(); ++read) {
      Member& member = members_[kReadTexts[read].field];
      member.text = kReadTexts[read].text;
      member.held = &held_[read];
      member.answer = JsonRead::kRead;
    }
    // Until a record shows another order, the fields' own.
    for (std::size_t field = 0; field + 1 < kKeys.size(); ++field) {
      follow(members_[field], members_[field + 1]);
    }
    follow(members_[kRecordStart], members_[0]);
  }
  RosterRecords(const RosterRecords&) = delete;
  RosterRecords& operator=(const RosterRecords&) = delete;
  ~RosterRecords() = default;

  // A member's value of a kind its field takes, most of the values, is
  // one bit test; every other value goes by where the document stands.
  [[gnu::always_inline]] JsonRead onValue(JsonValue kind) {
    if ((member_->atOnce & kindBit(kind)) != 0) [[likely]] {
      return member_->answer;
    }
    if (level_ == Level::kRecord) return memberValue(kind);
    if (level_ == Level::kRoster) return element(kind);
    if (level_ == Level::kDocument) return document(kind);
    return JsonRead::kSkip;
  }

  [[gnu::always_inline]] void onKey(std::string_view key, bool /*inPiece*/) {
    Member& member = members_[fieldFor(key)];
    if (member.field == kNoField) {
      member_->next = nullptr;
      member_->nextKey = nullptr;
    } else {
      follow(*member_, member);
    }
    member_ = &member;
  }

  // Entries of one document list their members in one order, so the key
  // that followed this one last time is the one to expect.
  [[nodiscard, gnu::always_inline]] const JsonKey* expectedKey() const noexcept {
    return member_->nextKey;
  }

  [[gnu::always_inline]] void onExpectedKey() { member_ = member_->next; }

  // Only the strings of the texts the check reads: one that lies in the
  // piece is viewed there, any other held until the entry is handed on.
  [[gnu::always_inline]] void onString(std::string_view text, bool inPiece) {
    std::string_view& field = current_.*member_->text;
    if (inPiece) {
      field = text;
      return;
    }
    member_->held->assign(text);
    field = *member_->held;
  }

  [[gnu::always_inline]] void onEnd() {
    if (level_ == Level::kRecord) {
      member_ = &members_[kRecordStart];
      level_ = Level::kRoster;
      admins_->take(current_);
    } else {
      level_ = Level::kSettled;  // the roster's closing bracket
    }
  }

  // A new piece comes, its entries to go to `admins`, which must live
  // until endPiece.
  void startPiece(OncallAdminsSink& admins) noexcept { admins_ = &admins; }

  // The piece has been read: an entry still open must not view it any
  // more, and a long text no entry holds gives its buffer back.
  void endPiece() {
    admins_ = nullptr;
    const bool open = level_ == Level::kRecord;
    for (std::size_t read = 0; read < kReadTexts.size(); ++read) {
      std::string_view& text = current_.*kReadTexts[read].text;
      std::string& held = held_[read];
      if (!open || text.empty()) {
        json_reader::giveBackIfLong(held);
      } else if (text.data() != held.data()) {
        held.assign(text);
        text = held;
      }
    }
  }

  // What the values said, once the document's syntax has passed.
  [[nodiscard]] Result<void> outcome() const {
    if (!fault_.empty()) return Error{fault_};
    if (isNull_) return Error{"the roster document is null"};
    return {};
  }

 private:
  // What the handler knows of the member whose value comes next, by the
  // field its key fills.
  struct Member {
    std::size_t field = kNoField;  // into kKeys, or kNoField or kRecordStart
    // kindBit of each kind of value its field takes, which gets `answer`
    // at once: kRead for the strings of a text the check reads, else kSkip.
    std::uint8_t atOnce = 0;
    JsonRead answer = JsonRead::kSkip;
    std::string_view OncallAdmins::*text = nullptr;  // the text it fills, if it reads one
    std::string* held = nullptr;                     // where that text is held, if not in the piece
    // The member whose key followed this one's last, and that key; or
    // null, to expect none.
    Member* next = nullptr;
    const JsonKey* nextKey = nullptr;
  };

  static void follow(Member& member, Member& next) noexcept {
    member.next = &next;
    member.nextKey = &kExpectedKeys[next.field];
  }

  enum class Level : std::uint8_t {
    kDocument,  // before the document's value
    kRoster,    // in the top-level array, between elements
    kRecord,    // in an element object
    kSettled,   // after a fault, a null document or the roster's end
  };

  JsonRead document(JsonValue kind) {
    if (kind == JsonValue::kArray) {
      level_ = Level::kRoster;
      return JsonRead::kRead;
    }
    if (kind == JsonValue::kNull) {
      isNull_ = true;
      level_ = Level::kSettled;
      return JsonRead::kRead;
    }
    return settle(std::string(kindOf(kind)) + " where the roster needs an array or null");
  }

  // Nearly every element is an entry object: opening one is a small call
  // of its own, out of the way of the faults' texts (which would give it
  // a frame and stack checks).
  [[gnu::always_inline]] JsonRead element(JsonValue kind) {
    ++record_;
    if (kind == JsonValue::kObject) [[likely]] {
      openRecord();
      return JsonRead::kRead;
    }
    return otherElement(kind);
  }

  [[gnu::noinline]] void openRecord() noexcept {
    current_ = {};
    member_ = &members_[kRecordStart];
    level_ = Level::kRecord;
  }

  [[gnu::cold]] JsonRead otherElement(JsonValue kind) {
    if (kind == JsonValue::kNull) {
      admins_->take({});
      return JsonRead::kRead;
    }
    return settle(std::string(kindOf(kind)) + " where record " + std::to_string(record_) +
                  " of the roster needs an object or null");
  }

  // A member's value of a kind its field does not take (onValue has
  // tested that, and a key of no field's takes any): a fault.
  [[gnu::cold]] JsonRead memberValue(JsonValue kind) {
    const std::size_t field = member_->field;
    const std::string_view needs =
        field == kOncallActive ? " needs true or false, in record " : " needs a string, in record ";
    return settle(std::string(kindOf(kind)) + " where OncallAdmins." + std::string(kKeys[field]) +
                  std::string(needs) + std::to_string(record_));
  }

  [[gnu::cold]] JsonRead settle(std::string fault) {
    fault_ = std::move(fault);
    level_ = Level::kSettled;
    // From here on every value is skipped, also those of the record's
    // members still to come.
    for (Member& member : members_) member.atOnce = 0;
    return JsonRead::kSkip;
  }

  Level level_ = Level::kDocument;
  // By field, and for a key of none (kNoField) and the record's start
  // (kRecordStart).
  std::array<Member, kRecordStart + 1> members_;
  // The record's last key so far, whose value comes next; outside a record
  // and before its first key the start, which reads no value at once.
  Member* member_ = &members_[kRecordStart];
  std::size_t record_ = 0;  // elements begun, counted from 1
  // The open entry, its texts in the piece or in held_, by kReadTexts.
  OncallAdmins current_;
  std::array<std::string, kReadTexts.size()> held_;
  bool isNull_ = false;
  std::string fault_;
  OncallAdminsSink* admins_ = nullptr;  // during a piece, where its entries go
};

}  // namespace

struct Oncall::State {
  RosterRecords records;
  JsonReader<RosterRecords> json{records};
};

Oncall::Oncall() : state_(std::make_unique<State>()) {}

Oncall::~Oncall() = default;

void Oncall::read(std::string_view piece, OncallAdminsSink& admins) {
  State& state = *state_;
  state.records.startPiece(admins);
  state.json.read(piece);
  state.records.endPiece();
}

Result<void> Oncall::finish() {
  State& state = *state_;
  state.json.finish();
  if (state.json.failed()) return Error{state.json.error()};
  return state.records.outcome();
}

void getLists(Oncall& roster) {
  if (const Result<void> read = roster.finish(); !read) failUnknown(read.error());
}

}  // namespace dutylamp
