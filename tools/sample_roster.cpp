// Builds roster documents byte by byte into one string: half a million
// entries must come out in well under a second, so there is no formatting
// library and no intermediate tree.
#include "sample_roster.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace dutylamp {
namespace {

constexpr std::int64_t kCestOffsetSeconds = 2 * 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

// Stale people sit this far past the 1471-minute threshold at least, fresh
// ones this far before it, so the verdict holds on a host whose zone has no
// CEST (which reads the times as UTC, two hours younger).
constexpr std::int64_t kStaleMinutesFloor = 1471 + 151;
constexpr std::int64_t kFreshMinutesCeiling = 1471 - 172;

void appendDigits(std::string& out, std::int64_t value, int width) {
  char digits[20];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// Days since 1970-01-01 to a proleptic Gregorian date, exact for every
// int64 day count we can meet (the classic era-of-400-years method).
struct Civil {
  std::int64_t year;
  int month, day;
};
Civil civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;  // [0, 146096]
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // [0, 399]
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // [0, 11], March first
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void appendCest(std::string& out, std::int64_t unixSeconds) {
  // Bounds of years 0000 and 9999 in CEST, so that four digits always fit.
  constexpr std::int64_t kFirst = -62167219200 - kCestOffsetSeconds;
  constexpr std::int64_t kLast = 253402300799 - kCestOffsetSeconds;
  const std::int64_t local = std::clamp(unixSeconds, kFirst, kLast) + kCestOffsetSeconds;
  std::int64_t days = local / kSecondsPerDay;
  std::int64_t seconds = local % kSecondsPerDay;
  if (seconds < 0) {
    seconds += kSecondsPerDay;
    --days;
  }
  const Civil date = civilFromDays(days);
  appendDigits(out, date.year, 4);
  out.push_back('-');
  appendDigits(out, date.month, 2);
  out.push_back('-');
  appendDigits(out, date.day, 2);
  out.push_back(' ');
  appendDigits(out, seconds / 3600, 2);
  out.push_back(':');
  appendDigits(out, seconds / 60 % 60, 2);
  out.push_back(':');
  appendDigits(out, seconds % 60, 2);
}

// The UTC instant of today's 08:00 in CEST, when shifts change hands.
std::int64_t shiftChange(std::int64_t nowUnixSeconds) {
  std::int64_t localDay = (nowUnixSeconds + kCestOffsetSeconds) / kSecondsPerDay;
  if ((nowUnixSeconds + kCestOffsetSeconds) % kSecondsPerDay < 0) --localDay;
  return localDay * kSecondsPerDay - kCestOffsetSeconds + 8 * 3600;
}

struct Person {
  std::string_view email, jabber;
  std::int64_t minutesAgo;
  int shiftStartDaysAgo;
  bool oncallActive;
};

// Invented people; the last two are stale.
constexpr std::array<Person, 6> kSamplePeople = {{
    {"marta.lindqvist@oncall.example.net", "marta.lindqvist@xmpp.example.net", 4, 0, true},
    {"tobias.reinhardt@oncall.example.net", "tobias.reinhardt@xmpp.example.net", 37, 1, true},
    {"ines.carvalho@oncall.example.net", "ines.carvalho@xmpp.example.net", 6 * 60 + 12, 3, false},
    {"oleksandr.petrenko@oncall.example.net", "oleksandr.petrenko@xmpp.example.net", 22 * 60 + 18,
     2, true},
    {"hanna.berglund@oncall.example.net", "hanna.berglund@xmpp.example.net", 31 * 60, 5, false},
    {"dariusz.wolanski@oncall.example.net", "dariusz.wolanski@xmpp.example.net", 77 * 60, 6, true},
}};

constexpr std::array<std::string_view, 16> kFirstNames = {
    "anna",  "tobias", "marta", "lukas", "ines",  "jonas", "hanna", "piotr",
    "sofia", "david",  "elena", "jakob", "clara", "milan", "nora",  "oskar"};
constexpr std::array<std::string_view, 16> kLastNames = {
    "lind",  "berg",  "novak",  "brandt", "moreau", "keller", "romano", "fischer",
    "weber", "costa", "petrov", "dahl",   "meyer",  "rossi",  "nagy",   "horvat"};
// Raw UTF-8, for readers that must check multi-byte sequences.
constexpr std::array<std::string_view, 5> kUtf8Names = {
    "j\xc3\xbcrgen", "zo\xc3\xab", "\xc5\x82ukasz", "s\xc3\xb8ren", "\xc3\xa1kos"};

void appendEntry(std::string& out, std::size_t index, unsigned stalePercent,
                 std::int64_t nowUnixSeconds, std::int64_t shiftStart) {
  const std::string_view first =
      index % 50 == 17   ? std::string_view("ren\\u00e9e")  // a \u escape in the document
      : index % 50 == 33 ? kUtf8Names[index / 50 % kUtf8Names.size()]
                         : kFirstNames[index % kFirstNames.size()];
  const std::string_view last = kLastNames[index / kFirstNames.size() % kLastNames.size()];
  const auto appendAddress = [&](std::string_view domain) {
    out.append(first).push_back('.');
    out.append(last).append(std::to_string(index)).push_back('@');
    out.append(domain);
  };

  out.append("{\"email\":\"");
  if (index % 100 == 71) {
    // A quoted local part, which puts \" escapes into the document.
    out.append("\\\"night owl ").append(std::to_string(index)).append("\\\"@example.com");
  } else {
    appendAddress("example.com");
  }
  const std::int64_t start = shiftStart - static_cast<std::int64_t>(index % 7) * kSecondsPerDay;
  out.append("\",\"end_time\":\"");
  appendCest(out, start + 7 * kSecondsPerDay);
  out.append("\",\"start_time\":\"");
  appendCest(out, start);
  out.append("\",\"jabber\":\"");
  appendAddress("example.org");

  // Multiplying by a number coprime to 100 spreads the stale entries evenly.
  const bool stale = (index * 37 + 11) % 100 < stalePercent;
  const auto spread = static_cast<std::int64_t>(index * 7919 % 20000);
  const std::int64_t minutesAgo =
      stale ? kStaleMinutesFloor + spread : spread % (kFreshMinutesCeiling + 1);
  const auto secondsAgo = static_cast<std::int64_t>(index * 13 % 60);
  out.append("\",\"last_active\":\"");
  appendCest(out, nowUnixSeconds - minutesAgo * 60 - secondsAgo);
  if (index % 64 == 5) out.append(".250");
  out.append(index % 3 == 0 ? "\",\"oncall_active\":false}" : "\",\"oncall_active\":true}");
}

}  // namespace

std::string cestWallClock(std::int64_t unixSeconds) {
  std::string out;
  appendCest(out, unixSeconds);
  return out;
}

std::string makeSampleRoster(std::int64_t nowUnixSeconds) {
  const std::int64_t shiftStart = shiftChange(nowUnixSeconds);
  std::string out = "[\n";
  for (std::size_t i = 0; i < kSamplePeople.size(); ++i) {
    const Person& person = kSamplePeople[i];
    const std::int64_t start = shiftStart - person.shiftStartDaysAgo * kSecondsPerDay;
    out.append("  {\"email\": \"").append(person.email);
    out.append("\", \"end_time\": \"");
    appendCest(out, start + 7 * kSecondsPerDay);
    out.append("\", \"start_time\": \"");
    appendCest(out, start);
    out.append("\", \"jabber\": \"").append(person.jabber);
    out.append("\", \"last_active\": \"");
    appendCest(out, nowUnixSeconds - person.minutesAgo * 60);
    out.append(person.oncallActive ? "\", \"oncall_active\": true}"
                                   : "\", \"oncall_active\": false}");
    out.append(i + 1 < kSamplePeople.size() ? ",\n" : "\n");
  }
  out.append("]\n");
  return out;
}

std::string makeRoster(std::size_t entries, unsigned stalePercent, std::int64_t nowUnixSeconds) {
  stalePercent = std::min(stalePercent, 100u);
  const std::int64_t shiftStart = shiftChange(nowUnixSeconds);
  std::string out;
  out.reserve(entries * 210 + 4);
  out.push_back('[');
  for (std::size_t i = 0; i < entries; ++i) {
    if (i > 0) out.push_back(',');
    appendEntry(out, i, stalePercent, nowUnixSeconds, shiftStart);
  }
  out.append("]\n");
  return out;
}

}  // namespace dutylamp
