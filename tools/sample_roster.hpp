// Roster documents for trying and measuring the check: a small built-in one
// that shows fresh and stale people, and generated ones of any size. Pure
// functions of their arguments, so the benchmarks compile this file in and
// get the same bytes the sample service sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dutylamp {

// `unixSeconds` as the wall clock of Central European Summer Time (UTC+2),
// "YYYY-MM-DD HH:MM:SS", which is how the directory service writes times.
// Years outside 0000-9999 are clamped to those bounds.
[[nodiscard]] std::string cestWallClock(std::int64_t unixSeconds);

// The built-in sample: six invented people whose last activity lies between
// minutes and days before `nowUnixSeconds`. Four are fresh and two stale,
// with margins of more than two hours around the 1471-minute threshold so
// that a host reading CEST as UTC shows the same verdict.
[[nodiscard]] std::string makeSampleRoster(std::int64_t nowUnixSeconds);

// A roster of `entries` generated entries, about 200 bytes each, every field
// filled; stalePercent of them (clamped to 100) are stale, spread evenly: of
// every 100 consecutive entries exactly that many. E-mail and Jabber
// addresses are unique. A few entries carry \" and \u escapes, literal
// non-ASCII UTF-8 names and fractional seconds, so that the slow paths of a
// reader are exercised. Deterministic apart from `nowUnixSeconds`; stale
// and fresh entries keep more than two hours from the threshold.
[[nodiscard]] std::string makeRoster(std::size_t entries, unsigned stalePercent,
                                     std::int64_t nowUnixSeconds);

}  // namespace dutylamp
