// The roster's records, kept compact. Half a million entries as records of
// five string views would take 44 MB, close to half the body again; here a
// record is 28 bytes of offsets and lengths into the response body, or into
// one arena of the texts that decoding changed, and the views are made as a
// record is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "dutylamp/base/byte_buffer.hpp"
#include "dutylamp/base/huge_pages.hpp"

namespace dutylamp {

// One roster entry as it reads: UTF-8 views into the response body where
// the document's bytes are the decoded text already, otherwise into the
// owning Oncall's arena. Absent members read as empty and false.
struct OncallAdmins {
  std::string_view Email;
  std::string_view End_time;
  std::string_view Start_time;
  std::string_view Jabber;
  std::string_view Last_active;
  bool Oncall_active = false;
};

// The texts of OncallAdmins, in field order.
enum class AdminText : std::uint8_t { kEmail, kEnd_time, kStart_time, kJabber, kLast_active };

// The roster: OncallAdmins records in document order. It is built record by
// record (addRecord, then the setters on the last record) and read by index
// or in order; a record reads as an OncallAdmins whose views stay valid
// until the roster changes or goes. Moves but never copies. Its record block
// comes from whole huge pages once it reaches a quarter of a megabyte (see
// huge_pages.hpp).
class Oncall {
 public:
  class const_iterator;

  // The farthest offset into the body or the arena that a record's slot
  // holds. A text past it (in a body or an arena of 4 GiB or more), or one of
  // 255 bytes or more, is held in a side table of full offsets and lengths.
  static constexpr std::uint64_t kFarthestSlotOffset = 0xFFFFFFFF;

  // No records, no body: texts come only from copyText.
  Oncall() noexcept = default;

  // No records yet; setText views into `body`, which must outlive the
  // roster. `farthestSlotOffset` (at most kFarthestSlotOffset) moves the
  // point from which texts go to the side table, so that tests can take that
  // road without a body of 4 GiB.
  explicit Oncall(std::string_view body,
                  std::uint64_t farthestSlotOffset = kFarthestSlotOffset) noexcept;

  // The records given, their texts copied into the arena. Throws
  // std::bad_alloc only.
  Oncall(std::initializer_list<OncallAdmins> admins);

  Oncall(Oncall&&) noexcept = default;
  Oncall& operator=(Oncall&&) noexcept = default;
  Oncall(const Oncall&) = delete;
  Oncall& operator=(const Oncall&) = delete;
  ~Oncall() = default;

  [[nodiscard]] std::size_t size() const noexcept { return records_.size(); }
  [[nodiscard]] bool empty() const noexcept { return records_.empty(); }

  // Record `index`, which must be below size().
  [[nodiscard]] OncallAdmins operator[](std::size_t index) const noexcept;

  [[nodiscard]] const_iterator begin() const noexcept;
  [[nodiscard]] const_iterator end() const noexcept;

  // How many bytes the arena holds: texts that decoding changed or that
  // were copied in, including any a later value replaced.
  [[nodiscard]] std::size_t copiedTextBytes() const noexcept { return arena_.size(); }

  // How many texts the side table holds (see kFarthestSlotOffset).
  [[nodiscard]] std::size_t sideTexts() const noexcept { return side_.size(); }

  // Makes room for `records` records, so that the block never regrows (a
  // regrowth copies it and holds both copies for a moment). Only address
  // space is taken until records come. Throws std::bad_alloc only.
  void reserve(std::size_t records) { records_.reserve(records); }

  // Appends a record with empty texts and Oncall_active false. Throws
  // std::bad_alloc only.
  void addRecord() { records_.emplace_back(); }

  // Sets a text of the last record (there must be one) to `text`, which
  // views into the body given at construction. Throws std::bad_alloc only
  // (when the side table must grow).
  void setText(AdminText field, std::string_view text);

  // Sets a text of the last record (there must be one) to a copy of `text`
  // in the arena. Throws std::bad_alloc only.
  void copyText(AdminText field, std::string_view text);

  // Sets Oncall_active of the last record (there must be one).
  void setOncallActive(bool active) noexcept;

 private:
  static constexpr std::size_t kTexts = 5;
  // A slot length that says "look in the side table at this offset".
  static constexpr std::uint8_t kInSideTable = 0xFF;
  static constexpr std::uint8_t kOncallActiveBit = 1U << kTexts;

  // Text i is offsets[i], lengths[i] into the body, or into the arena when
  // bit i of flags is set; with lengths[i] == kInSideTable, offsets[i]
  // indexes side_ instead, whose entry is into the same base.
  struct Record {
    std::array<std::uint32_t, kTexts> offsets{};
    std::array<std::uint8_t, kTexts> lengths{};
    std::uint8_t flags = 0;  // bits 0-4: text i in the arena; kOncallActiveBit
  };
  static_assert(sizeof(Record) == 28);

  struct SideText {
    std::uint64_t offset;
    std::uint64_t length;
  };

  [[nodiscard]] std::string_view text(const Record& record, std::size_t field) const noexcept;
  void place(AdminText field, std::uint64_t offset, std::size_t length, bool inArena);
  void placeInSideTable(Record& record, std::size_t field, std::uint64_t offset,
                        std::size_t length);

  // Never null, so that an empty text is a valid view without a branch.
  const char* body_ = "";
  std::uint64_t farthestSlotOffset_ = kFarthestSlotOffset;
  std::vector<Record, HugePageAllocator<Record>> records_;
  ByteBuffer arena_;
  std::vector<SideText, HugePageAllocator<SideText>> side_;
};

// Reads the records in order, each as a fresh OncallAdmins.
class Oncall::const_iterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::input_iterator_tag;  // it yields values, not references
  using value_type = OncallAdmins;
  using reference = OncallAdmins;
  using difference_type = std::ptrdiff_t;

  const_iterator() noexcept = default;
  const_iterator(const Oncall* roster, std::size_t index) noexcept
      : roster_(roster), index_(index) {}

  [[nodiscard]] OncallAdmins operator*() const noexcept { return (*roster_)[index_]; }
  const_iterator& operator++() noexcept {
    ++index_;
    return *this;
  }
  const_iterator operator++(int) noexcept {
    const const_iterator before = *this;
    ++index_;
    return before;
  }
  friend bool operator==(const const_iterator&, const const_iterator&) noexcept = default;

 private:
  const Oncall* roster_ = nullptr;
  std::size_t index_ = 0;
};

inline std::string_view Oncall::text(const Record& record, std::size_t field) const noexcept {
  const char* base = ((record.flags >> field) & 1U) != 0 ? arena_.view().data() : body_;
  if (record.lengths[field] != kInSideTable) [[likely]] {
    return {base + record.offsets[field], record.lengths[field]};
  }
  const SideText& side = side_[record.offsets[field]];
  return {base + side.offset, side.length};
}

inline OncallAdmins Oncall::operator[](std::size_t index) const noexcept {
  const Record& record = records_[index];
  return {text(record, 0), text(record, 1), text(record, 2),
          text(record, 3), text(record, 4), (record.flags & kOncallActiveBit) != 0};
}

inline void Oncall::setText(AdminText field, std::string_view text) {
  place(field, static_cast<std::uint64_t>(text.data() - body_), text.size(), false);
}

inline void Oncall::place(AdminText field, std::uint64_t offset, std::size_t length, bool inArena) {
  const auto at = static_cast<std::size_t>(field);
  Record& record = records_.back();
  const auto bit = static_cast<std::uint8_t>(1U << at);
  record.flags = static_cast<std::uint8_t>(inArena ? record.flags | bit : record.flags & ~bit);
  if (offset <= farthestSlotOffset_ && length < kInSideTable) [[likely]] {
    record.offsets[at] = static_cast<std::uint32_t>(offset);
    record.lengths[at] = static_cast<std::uint8_t>(length);
    return;
  }
  placeInSideTable(record, at, offset, length);
}

inline void Oncall::setOncallActive(bool active) noexcept {
  Record& record = records_.back();
  record.flags = static_cast<std::uint8_t>(active ? record.flags | kOncallActiveBit
                                                  : record.flags & ~kOncallActiveBit);
}

inline Oncall::const_iterator Oncall::begin() const noexcept { return {this, 0}; }
inline Oncall::const_iterator Oncall::end() const noexcept { return {this, records_.size()}; }

}  // namespace dutylamp
