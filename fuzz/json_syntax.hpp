// The JSON reader's syntax verdict on a whole text, for fuzz targets that
// compare it: a handler that skips every value, so only the grammar runs.
#pragma once

#include <string_view>

#include "dutylamp/base/result.hpp"
#include "dutylamp/roster/json_reader.hpp"

namespace dutylamp::fuzz {

struct SkipEveryValue {
  JsonRead onValue(JsonValue /*kind*/) { return JsonRead::kSkip; }
  void onKey(std::string_view /*key*/, bool /*inPiece*/) {}
  void onString(std::string_view /*text*/, bool /*inPiece*/) {}
  void onEnd() {}
};

// Succeeds, or fails with the description of the first syntax error.
[[nodiscard]] inline Result<void> jsonSyntax(std::string_view text) {
  SkipEveryValue handler;
  JsonReader<SkipEveryValue> reader(handler);
  reader.read(text);
  reader.finish();
  if (reader.failed()) return Error{reader.error()};
  return {};
}

}  // namespace dutylamp::fuzz
