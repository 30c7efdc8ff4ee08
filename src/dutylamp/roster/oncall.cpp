// Building the compact records.
#include "dutylamp/roster/oncall.hpp"

#include <algorithm>
#include <new>

namespace dutylamp {

// A null data pointer becomes an empty string, so body_ never holds null; the offset limit is
// capped at kFarthestSlotOffset whatever the caller passes.
Oncall::Oncall(std::string_view body, std::uint64_t farthestSlotOffset) noexcept
    : body_(body.data() != nullptr ? body.data() : ""),
      farthestSlotOffset_(std::min(farthestSlotOffset, kFarthestSlotOffset)) {}

// One reserve for the whole list, then, in list order, a record per admin: addRecord first, then
// its five texts, then its flag.
Oncall::Oncall(std::initializer_list<OncallAdmins> admins) {
  reserve(admins.size());
  for (const OncallAdmins& admin : admins) {
    addRecord();
    copyText(AdminText::kEmail, admin.Email);
    copyText(AdminText::kEnd_time, admin.End_time);
    copyText(AdminText::kStart_time, admin.Start_time);
    copyText(AdminText::kJabber, admin.Jabber);
    copyText(AdminText::kLast_active, admin.Last_active);
    setOncallActive(admin.Oncall_active);
  }
}

// An empty text takes no arena bytes and is placed as offset 0, length 0 with the flag false;
// otherwise its offset is the arena's size before the append, so with 40 bytes held "a@b" goes at
// 40 with length 3.
void Oncall::copyText(AdminText field, std::string_view text) {
  if (text.empty()) {
    place(field, 0, 0, false);
    return;
  }
  const std::size_t offset = arena_.size();
  if (!arena_.append(text)) throw std::bad_alloc();
  place(field, offset, text.size(), true);
}

void Oncall::placeInSideTable(Record& record, std::size_t field, std::uint64_t offset,
                              std::size_t length) {
  // The side table is indexed by a slot's 32 bits; 2^32 of its entries
  // would be 64 GiB.
  if (side_.size() > kFarthestSlotOffset) throw std::bad_alloc();
  side_.push_back({offset, length});
  // The record keeps the index of the entry just pushed, and kInSideTable as its length in place
  // of a real one.
  record.offsets[field] = static_cast<std::uint32_t>(side_.size() - 1);
  record.lengths[field] = kInSideTable;
}

}  // namespace dutylamp
