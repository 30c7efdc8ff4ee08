// A URL the exchange tests write as text, parsed as the exchange parses
// it; a text that does not parse fails the test where it is used.
#pragma once

#include <gtest/gtest.h>

#include "dutylamp/exchange/url.hpp"

namespace dutylamp {

inline Url parsedUrl(const char* text) {
  auto parsed = parseUrl(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  return parsed ? *parsed : Url{};
}

}  // namespace dutylamp
