// What the check says when memory runs out, wherever it does: one text, so
// that an operator who filters for it finds every such run, and so that
// saying it needs no memory of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

// The description of a failed allocation, for failUnknown() where nothing
// may be allocated any more.
inline constexpr std::string_view kOutOfMemory = "out of memory";

// A std::string keeps a text this short in its own buffer (15 bytes in
// libstdc++, 22 in libc++), so the error below is made without an
// allocation, when none may succeed. Written as a number: not every
// compiler that reads this header can make a std::string at compile time.
inline constexpr std::size_t kSmallestInPlaceString = 15;
static_assert(kOutOfMemory.size() <= kSmallestInPlaceString);

// The error of a step that could not get the memory it needed.
[[nodiscard]] inline Error outOfMemory() { return Error{std::string(kOutOfMemory)}; }

}  // namespace dutylamp
