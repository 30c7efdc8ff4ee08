// What the check says when memory runs out, wherever it does: one text, so
// that an operator who filters for it finds every such run, and so that
// saying it needs no memory of its own.
#pragma once

#include <string>
#include <string_view>

#include "dutylamp/base/result.hpp"

namespace dutylamp {

// The description of a failed allocation, for failUnknown() where nothing
// may be allocated any more.
inline constexpr std::string_view kOutOfMemory = "out of memory";

// A std::string keeps a text this short in its own buffer: the error
// below is made without an allocation, when none may succeed.
static_assert(kOutOfMemory.size() <= std::string().capacity());

// The error of a step that could not get the memory it needed.
[[nodiscard]] inline Error outOfMemory() { return Error{std::string(kOutOfMemory)}; }

}  // namespace dutylamp
