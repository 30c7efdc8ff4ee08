// The roster's records as they come: OncallAdmins, one per entry, and
// Oncall, the entries completed in one piece of the body. The whole roster
// is never held: each piece's records are judged and dropped while the
// next few pieces are read.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "dutylamp/base/text_arena.hpp"

namespace dutylamp {

// One roster entry as it reads: UTF-8 views into the piece of the body it
// was read from, where the document's bytes are the decoded text already,
// otherwise into the owning Oncall's texts. Absent members read as empty
// and false.
struct OncallAdmins {
  std::string_view Email;
  std::string_view End_time;
  std::string_view Start_time;
  std::string_view Jabber;
  std::string_view Last_active;
  bool Oncall_active = false;
};

// The OncallAdmins records of one piece of the body, in document order.
// Their views stay valid until the records are cleared and, for texts in
// the piece, while the piece does. Moves but never copies.
class Oncall {
 public:
  using const_iterator = std::vector<OncallAdmins>::const_iterator;

  Oncall() = default;
  Oncall(Oncall&&) noexcept = default;
  Oncall& operator=(Oncall&&) noexcept = default;
  Oncall(const Oncall&) = delete;
  Oncall& operator=(const Oncall&) = delete;
  ~Oncall() = default;

  [[nodiscard]] std::size_t size() const noexcept { return records_.size(); }
  [[nodiscard]] bool empty() const noexcept { return records_.empty(); }

  // Record `index`, which must be below size().
  [[nodiscard]] const OncallAdmins& operator[](std::size_t index) const noexcept {
    return records_[index];
  }
  [[nodiscard]] const_iterator begin() const noexcept { return records_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return records_.end(); }

  // Appends `admin`, whose texts must stay valid as long as the record:
  // views into the piece, or kept here. Throws std::bad_alloc only.
  void add(const OncallAdmins& admin) { records_.push_back(admin); }

  // A copy of `text` that lives as long as these records. Throws
  // std::bad_alloc only.
  [[nodiscard]] std::string_view keep(std::string_view text) { return texts_.keep(text); }

  // Makes room for `records` records in all (address space only, until
  // they come), so that the list does not regrow, copying itself, as they
  // do. Throws std::bad_alloc only.
  void reserve(std::size_t records) { records_.reserve(records); }

  // Drops the records and their kept texts, keeping the memory for the
  // next piece's.
  void clear() noexcept {
    records_.clear();
    texts_.clear();
  }

 private:
  std::vector<OncallAdmins> records_;
  TextArena texts_;
};

}  // namespace dutylamp
