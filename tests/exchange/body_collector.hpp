// A body sink for tests: it keeps every piece, in order, and counts them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dutylamp/exchange/body_sink.hpp"

namespace dutylamp::testing {

struct BodyCollector final : BodySink {
  std::string bytes;
  std::size_t pieces = 0;
  void take(std::string_view piece) override {
    bytes.append(piece);
    ++pieces;
  }
};

}  // namespace dutylamp::testing
