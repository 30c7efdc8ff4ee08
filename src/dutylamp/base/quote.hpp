// How a report shows bytes that came from outside: a server's status or
// header line, a roster's text, a byte the JSON reader refused, an address
// in a CRITICAL line, a path from the environment. Whatever they hold, the
// line they end up in stays one line, and its text stays whole, so a
// scheduler shows it as it is and a hostile peer can forge neither a
// second line nor performance data. A description quotes them as
// printable ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dutylamp {

// Whether a report line cannot carry `c` as it is: a control byte (0x00 to
// 0x1f, 0x7f) would end or garble the line, and '|' would end its text, as
// schedulers take what follows it for performance data. Such a byte from
// outside is always written as \xNN (lower-case hex).
[[nodiscard]] constexpr bool mustEscapeInReport(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f || c == '|';
}

// Appends `bytes` to `out` between two `quote` characters: printable ASCII
// as it is, `quote` and '\' after a '\', tab, line feed and carriage return
// as \t, \n and \r, and any other byte, each mustEscapeInReport byte included,
// as \xNN (lower-case hex). Of a text longer than `maxShown` bytes only the
// first `maxShown` are shown, and "..." follows the closing quote. Throws
// std::bad_alloc only.
void appendQuoted(std::string& out, std::string_view bytes, char quote = '\'',
                  std::size_t maxShown = std::string_view::npos);

// `bytes` quoted as appendQuoted would append them.
[[nodiscard]] std::string quoted(std::string_view bytes, char quote = '\'',
                                 std::size_t maxShown = std::string_view::npos);

// Appends `bytes` to `out` with each mustEscapeInReport byte as \xNN, as
// appendQuoted writes it, and every other byte as it is: for a text that
// must reach the reader as it came, yet on one line and whole. Throws
// std::bad_alloc only.
void appendReportSafe(std::string& out, std::string_view bytes);

// `bytes` as appendReportSafe would append them.
[[nodiscard]] std::string reportSafe(std::string_view bytes);

// How many bytes appendReportSafe appends for `bytes`.
[[nodiscard]] std::size_t reportSafeSize(std::string_view bytes) noexcept;

}  // namespace dutylamp
