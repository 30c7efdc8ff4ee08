// How a description shows bytes that came from outside: a server's status
// or header line, a roster's text, a byte the JSON reader refused. Whatever
// they hold, the UNKNOWN line they end up in stays one line of printable
// ASCII, so a scheduler shows it as it is and a hostile peer cannot forge
// a second line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dutylamp {

// Appends `bytes` to `out` between two `quote` characters: printable ASCII
// as it is, `quote` and '\' after a '\', tab, line feed and carriage return
// as \t, \n and \r, and any other byte as \xNN (lower-case hex). Of a text
// longer than `maxShown` bytes only the first `maxShown` are shown, and
// "..." follows the closing quote. Throws std::bad_alloc only.
void appendQuoted(std::string& out, std::string_view bytes, char quote = '\'',
                  std::size_t maxShown = std::string_view::npos);

// `bytes` quoted as appendQuoted would append them.
[[nodiscard]] std::string quoted(std::string_view bytes, char quote = '\'',
                                 std::size_t maxShown = std::string_view::npos);

}  // namespace dutylamp
