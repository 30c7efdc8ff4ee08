// The text arena: every copy keeps its place and its bytes while more
// texts come, small ones sharing blocks and long ones in blocks of their
// own, and a cleared arena hands out fresh copies.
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

TEST(TextArena, AClearedArenaIsReused) {
  TextArena arena;
  const std::string_view first = arena.keep("first");
  arena.clear();
  const std::string_view again = arena.keep("again");
  EXPECT_EQ(again, "again");
  EXPECT_EQ(again.data(), first.data());  // the first block stays for reuse
  for (int i = 0; i < 10; ++i) static_cast<void>(arena.keep(std::string(40'000, 'x')));
  arena.clear();
  EXPECT_EQ(arena.keep("third"), "third");
}

}  // namespace
}  // namespace dutylamp
