// How a report shows bytes that came from outside: a server's status or
// header line, a roster's text, a byte the JSON reader refused, an address
// in a CRITICAL line. Whatever they hold, the line they end up in stays one
// line, so a scheduler shows it as it is and a hostile peer cannot forge a
// second line. A description quotes them as printable ASCII.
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

// Appends `bytes` to `out` with each control byte (0x00 to 0x1f, 0x7f) as
// \xNN, as appendQuoted writes it, and every other byte as it is: for a
// text that must reach the reader as it came, yet on one line. Throws
// std::bad_alloc only.
void appendEscapingControls(std::string& out, std::string_view bytes);

// How many bytes appendEscapingControls appends for `bytes`.
[[nodiscard]] std::size_t sizeEscapingControls(std::string_view bytes) noexcept;

}  // namespace dutylamp
