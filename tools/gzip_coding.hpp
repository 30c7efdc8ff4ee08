// gzip content coding for the sample service's responses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dutylamp {

// `data` as one gzip member, or std::nullopt when zlib cannot set up its
// state (out of memory) or `data` reaches 4 GiB, beyond one zlib call.
[[nodiscard]] std::optional<std::string> gzipMember(std::string_view data);

}  // namespace dutylamp
