// The last-activity reader: one pass, left to right, no allocation unless
// the text is refused; and in front of it the dates LastActiveReader
// remembers.
#include "dutylamp/staleness/timestamp.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "dutylamp/base/ascii.hpp"
#include "dutylamp/base/quote.hpp"
#include "dutylamp/base/text_cursor.hpp"
#include "dutylamp/staleness/civil.hpp"

namespace dutylamp {
namespace {

// The timestamp text and the position in it.
struct Cursor : TextCursor {
  // Reads exactly `count` digits as a number; false if fewer stand here.
  [[nodiscard]] bool digits(std::size_t count, std::int32_t& value) noexcept {
    if (text.size() - pos < count) return false;
    std::int32_t result = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text[pos + i];
      if (!isDigit(c)) return false;
      result = result * 10 + (c - '0');
    }
    pos += count;
    value = result;
    return true;
  }

  // A separator: one or more U+0020.
  [[nodiscard]] bool spaces() noexcept {
    const std::size_t start = pos;
    while (!atEnd() && text[pos] == ' ') ++pos;
    return pos > start;
  }
};

[[nodiscard]] Error refuse(std::string_view text, std::string_view what) {
  std::string message = "cannot read ";
  appendQuoted(message, text, '"');
  message.append(" as a time: ");
  message.append(what);
  return Error{std::move(message)};
}

// zone = 3 or more ASCII letters, which must be "CEST" and end the text.
[[nodiscard]] Result<void> readZone(std::string_view text, Cursor& in) {
  const std::size_t start = in.pos;
  while (!in.atEnd() && isLetter(in.peek())) ++in.pos;
  const std::string_view word = text.substr(start, in.pos - start);
  if (word.size() < 3 || (!in.atEnd() && in.peek() != ' ')) {
    std::string what = "expected a zone abbreviation at ";
    appendQuoted(what, text.substr(start), '"');
    return refuse(text, what);
  }
  if (!in.atEnd()) {
    // A zone already written into Last_active leaves our " CEST" over.
    std::string what = "extra text ";
    appendQuoted(what, text.substr(in.pos), '"');
    what.append(" after the zone ");
    appendQuoted(what, word, '"');
    return refuse(text, what);
  }
  if (word != kCest) {
    std::string what = "the zone ";
    appendQuoted(what, word, '"');
    what.append(" is not ");
    what.append(kCest);
    return refuse(text, what);
  }
  return {};
}

}  // namespace

LastActiveReader::LastActiveReader() noexcept {
  // Every place holds 1970-01-01, day 0: a true memory, which a text can
  // match in its own place only, so none stands empty.
  constexpr std::string_view kDayZero = "1970-01-01";
  known_.fill({loadLittleEndian<std::uint64_t>(kDayZero.data()),
               loadLittleEndian<std::uint64_t>(kDayZero.data() + 2), 0});
}

Result<LocalReading> LastActiveReader::readAnew(std::string_view lastActive) {
  text_.assign(lastActive).append(" ").append(kCest);
  const Result<CivilTime> reading = readTimestamp(text_);
  if (!reading) return Error{reading.error()};
  // The text begins with its date, "YYYY-MM-DD", when it reads at all.
  const CivilTime& t = *reading;
  const std::uint64_t tail = loadLittleEndian<std::uint64_t>(lastActive.data() + 2);
  KnownDate& known = known_[placeOfDate(tail)];
  known = {loadLittleEndian<std::uint64_t>(lastActive.data()), tail,
           daysFromCivil(t.year, t.month, t.day)};
  return LocalReading{localSeconds(known.days, {t.hour, t.minute, t.second}), t.nanosecond};
}

Result<CivilTime> readTimestamp(std::string_view text) {
  Cursor in{text};
  CivilTime t{};
  std::int32_t year = 0;
  if (!in.digits(4, year)) return refuse(text, "expected a four-digit year");
  t.year = year;
  if (!in.take('-')) return refuse(text, "expected '-' after the year");
  if (!in.digits(2, t.month)) return refuse(text, "expected a two-digit month");
  if (t.month < 1 || t.month > 12) return refuse(text, "month out of range");
  if (!in.take('-')) return refuse(text, "expected '-' after the month");
  if (!in.digits(2, t.day)) return refuse(text, "expected a two-digit day");
  if (!in.spaces()) return refuse(text, "expected a space after the date");

  if (!in.digits(1, t.hour)) return refuse(text, "expected an hour of one or two digits");
  if (std::int32_t secondDigit = 0; isDigit(in.peek()) && in.digits(1, secondDigit)) {
    t.hour = t.hour * 10 + secondDigit;
  }
  if (t.hour > 23) return refuse(text, "hour out of range");
  if (!in.take(':')) return refuse(text, "expected ':' after the hour");
  if (!in.digits(2, t.minute)) return refuse(text, "expected a two-digit minute");
  if (t.minute > 59) return refuse(text, "minute out of range");
  if (!in.take(':')) return refuse(text, "expected ':' after the minute");
  if (!in.digits(2, t.second)) return refuse(text, "expected two-digit seconds");
  if (t.second > 59) return refuse(text, "seconds out of range");

  const bool hasFraction = in.take('.');
  if (hasFraction) {
    if (!isDigit(in.peek())) return refuse(text, "expected a digit after '.'");
    // Digits past the ninth are below a nanosecond: read and dropped.
    std::int32_t scale = 100'000'000;
    for (; isDigit(in.peek()); ++in.pos) {
      t.nanosecond += (in.peek() - '0') * scale;
      scale /= 10;
    }
  }
  if (!in.spaces()) {
    return refuse(text, hasFraction ? "expected a space after the fraction"
                                    : "expected '.' or a space after the seconds");
  }

  if (auto zone = readZone(text, in); !zone) return Error{zone.error()};
  if (t.day < 1 || t.day > daysInMonth(t.year, t.month)) return refuse(text, "day out of range");
  return t;
}

}  // namespace dutylamp
