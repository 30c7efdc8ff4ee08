// A small roster serializer for the round-trip property: records back to a
// JSON document that the decoder must read into the same records. Test
// code only; the check never writes JSON.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "dutylamp/roster/roster.hpp"

namespace dutylamp::fuzz {

// `text` as a JSON string: quote, backslash and control bytes escaped,
// every other byte as it is (the decoder hands out well-formed UTF-8).
inline void writeString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
      out.append(escape);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// The records as a roster document, every member written, in field order.
[[nodiscard]] inline std::string writeRoster(const Oncall& admins) {
  std::string out = "[";
  for (const OncallAdmins& admin : admins) {
    if (out.size() > 1) out.push_back(',');
    const std::pair<const char*, std::string_view> texts[] = {
        {"email", admin.Email},   {"end_time", admin.End_time},
        {"start_time", admin.Start_time}, {"jabber", admin.Jabber},
        {"last_active", admin.Last_active}};
    out.push_back('{');
    for (const auto& [key, value] : texts) {
      writeString(out, key);
      out.push_back(':');
      writeString(out, value);
      out.push_back(',');
    }
    out.append(admin.Oncall_active ? "\"oncall_active\":true}" : "\"oncall_active\":false}");
  }
  out.push_back(']');
  return out;
}

[[nodiscard]] inline bool sameRecords(const Oncall& a, const Oncall& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Email != b[i].Email || a[i].End_time != b[i].End_time ||
        a[i].Start_time != b[i].Start_time || a[i].Jabber != b[i].Jabber ||
        a[i].Last_active != b[i].Last_active || a[i].Oncall_active != b[i].Oncall_active) {
      return false;
    }
  }
  return true;
}

}  // namespace dutylamp::fuzz
