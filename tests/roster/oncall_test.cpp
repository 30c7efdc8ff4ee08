// The compact records: every text reads back as it was set, from the body,
// the arena or the side table, whichever the slot limits chose, and a text
// set again reads from wherever the last value went.
#include "dutylamp/roster/oncall.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dutylamp {
namespace {

constexpr AdminText kFields[] = {AdminText::kEmail, AdminText::kEnd_time, AdminText::kStart_time,
                                 AdminText::kJabber, AdminText::kLast_active};

std::string_view field(const OncallAdmins& admin, AdminText text) {
  switch (text) {
    case AdminText::kEmail:
      return admin.Email;
    case AdminText::kEnd_time:
      return admin.End_time;
    case AdminText::kStart_time:
      return admin.Start_time;
    case AdminText::kJabber:
      return admin.Jabber;
    case AdminText::kLast_active:
      break;
  }
  return admin.Last_active;
}

// A body of texts of every length class, some far into it.
struct Fixture {
  std::string body;
  std::vector<std::string_view> texts;  // views into body
  std::vector<std::string> copies;      // texts for copyText

  Fixture() {
    const std::size_t lengths[] = {0, 1, 19, 254, 255, 256, 70'000};
    body.reserve(200'000);
    for (int round = 0; round < 2; ++round) {
      for (const std::size_t length : lengths) {
        body.append(length, static_cast<char>('a' + body.size() % 26)).push_back('"');
      }
    }
    std::size_t at = 0;
    for (int round = 0; round < 2; ++round) {
      for (const std::size_t length : lengths) {
        texts.emplace_back(body.data() + at, length);
        copies.emplace_back(length, static_cast<char>('A' + copies.size() % 26));
        at += length + 1;
      }
    }
  }
};

TEST(Oncall, EveryTextReadsBackWhereverItWasKept) {
  const Fixture fixture;
  const struct {
    const char* name;
    std::uint64_t farthestSlotOffset;
    std::size_t sideTexts;
  } kCases[] = {
      // The three lengths of 255 and more, in both rounds, for each of the
      // two verbatim texts and the copy.
      {"default limit", Oncall::kFarthestSlotOffset, 3 * 2 * 3},
      // Of the verbatim texts only the two at offsets 0 and 1 fit, twice
      // each; of the copies the three empty or short ones at the arena's
      // first two bytes, and the second empty one.
      {"tiny limit", 1, 3 * 14 - 2 * 2 - 4},
      // Only offset 0: the first verbatim text, the empty copies and the
      // first byte of the arena.
      {"no offset fits", 0, 3 * 14 - 2 * 1 - 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Oncall roster(fixture.body, c.farthestSlotOffset);
    std::vector<OncallAdmins> expected;
    for (std::size_t i = 0; i < fixture.texts.size(); ++i) {
      // Record i: the verbatim text i as its Email, the copy as its Jabber,
      // alternating which of the rest holds which.
      roster.addRecord();
      OncallAdmins admin;
      roster.setText(AdminText::kEmail, fixture.texts[i]);
      admin.Email = fixture.texts[i];
      roster.copyText(AdminText::kJabber, fixture.copies[i]);
      admin.Jabber = fixture.copies[i];
      const AdminText other = i % 2 == 0 ? AdminText::kLast_active : AdminText::kEnd_time;
      roster.setText(other, fixture.texts[fixture.texts.size() - 1 - i]);
      (i % 2 == 0 ? admin.Last_active : admin.End_time) =
          fixture.texts[fixture.texts.size() - 1 - i];
      roster.setOncallActive(i % 3 == 0);
      admin.Oncall_active = i % 3 == 0;
      expected.push_back(admin);
    }
    EXPECT_EQ(roster.sideTexts(), c.sideTexts);
    ASSERT_EQ(roster.size(), expected.size());
    std::size_t i = 0;
    for (const OncallAdmins& admin : roster) {
      SCOPED_TRACE(i);
      for (const AdminText text : kFields) {
        EXPECT_EQ(field(admin, text), field(expected[i], text));
      }
      // A verbatim text is the very view it was set from.
      if (!expected[i].Email.empty()) {
        EXPECT_EQ(admin.Email.data(), expected[i].Email.data());
      }
      EXPECT_EQ(admin.Oncall_active, expected[i].Oncall_active);
      ++i;
    }
  }
}

// Setting a text again must take the base of its new value, whatever held
// the old one: the body, the arena, the side table, in every order.
TEST(Oncall, ATextSetAgainReadsItsLastValue) {
  const std::string body = "near\"" + std::string(300, 'l') + "\"";
  const std::string_view nearText(body.data(), 4);
  const std::string_view longText(body.data() + 5, 300);
  const std::string copied = "copied \xC3\xA9";
  const std::string longCopy(400, 'c');
  const std::string_view values[] = {nearText, copied,   longText, longCopy, "",
                                     nearText, longCopy, copied,   longText, nearText};
  Oncall roster(body);
  roster.addRecord();
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(i);
    const bool inBody =
        values[i].data() >= body.data() && values[i].data() < body.data() + body.size();
    if (inBody) {
      roster.setText(AdminText::kStart_time, values[i]);
    } else {
      roster.copyText(AdminText::kStart_time, values[i]);
    }
    roster.setOncallActive(i % 2 == 1);
    EXPECT_EQ(roster[0].Start_time, values[i]);
    EXPECT_EQ(roster[0].Oncall_active, i % 2 == 1);
    EXPECT_EQ(roster[0].Email, "");
  }
}

TEST(Oncall, ListOfRecordsIsCopiedInOrder) {
  std::string email = "a@example.org";
  Oncall roster = {
      {email, "e", "s", "j", "2024-06-01 12:00:00", true}, {}, {"b", "", "", "", "", false}};
  email = "changed";  // the roster holds copies
  ASSERT_EQ(roster.size(), 3U);
  EXPECT_EQ(roster[0].Email, "a@example.org");
  EXPECT_EQ(roster[0].End_time, "e");
  EXPECT_EQ(roster[0].Start_time, "s");
  EXPECT_EQ(roster[0].Jabber, "j");
  EXPECT_EQ(roster[0].Last_active, "2024-06-01 12:00:00");
  EXPECT_TRUE(roster[0].Oncall_active);
  EXPECT_EQ(roster[1].Email, "");
  EXPECT_FALSE(roster[1].Oncall_active);
  EXPECT_EQ(roster[2].Email, "b");

  // Moving keeps every view valid: the texts do not move with the object.
  const std::string_view before = roster[0].Email;
  const Oncall moved = std::move(roster);
  EXPECT_EQ(moved[0].Email.data(), before.data());
  EXPECT_EQ(moved[2].Email, "b");
  EXPECT_TRUE(Oncall().empty());
}

}  // namespace
}  // namespace dutylamp
