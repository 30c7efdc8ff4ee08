// The text arena: every copy keeps its place and its bytes while more
// texts come, small ones sharing blocks and long ones in blocks of their
// own, and the room of a copy given back goes to the next one.
#include "dutylamp/base/text_arena.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dutylamp {
namespace {

TEST(TextArena, CopiesKeepTheirPlaceWhileMoreCome) {
  TextArena arena;
  std::vector<std::string> texts;
  std::vector<std::string_view> copies;
  // Enough small texts to fill several blocks, and long ones between them.
  for (std::size_t i = 0; i < 20'000; ++i) {
    texts.push_back(i % 1000 == 999 ? std::string(100'000 + i, 'L') : "text " + std::to_string(i));
    copies.push_back(arena.keep(texts.back()));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(copies[i], texts[i]) << i;
    ASSERT_NE(copies[i].data(), texts[i].data()) << i;
  }
  EXPECT_TRUE(arena.keep("").empty());
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(arena.keep(withNul), withNul);
}

TEST(TextArena, TheCopyGivenBackMakesRoomForTheNext) {
  TextArena arena;
  const std::string_view kept = arena.keep("kept");
  const std::string_view given = arena.keep("given back");
  arena.giveBack(given);
  const std::string_view next = arena.keep("next");
  EXPECT_EQ(next.data(), given.data());
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(next, "next");
}

}  // namespace
}  // namespace dutylamp
