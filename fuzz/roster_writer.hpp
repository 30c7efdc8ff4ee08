// Records with texts of their own, and a small roster serializer for the
// round-trip property: records back to a JSON document that the reader
// must read into the same records. Test code only; the check never writes
// JSON.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dutylamp/roster/oncall.hpp"

namespace dutylamp::fuzz {

// An OncallAdmins that outlives the piece it was read from.
struct Admin {
  std::string Email, End_time, Start_time, Jabber, Last_active;
  bool Oncall_active = false;
  friend bool operator==(const Admin&, const Admin&) = default;
};

[[nodiscard]] inline Admin ownCopy(const OncallAdmins& admin) {
  return {std::string(admin.Email),  std::string(admin.End_time),    std::string(admin.Start_time),
          std::string(admin.Jabber), std::string(admin.Last_active), admin.Oncall_active};
}

// `text` as a JSON string: quote, backslash and control bytes escaped,
// every other byte as it is (the reader hands out well-formed UTF-8).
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
[[nodiscard]] inline std::string writeRoster(const std::vector<Admin>& admins) {
  std::string out = "[";
  for (const Admin& admin : admins) {
    if (out.size() > 1) out.push_back(',');
    const std::pair<const char*, std::string_view> texts[] = {{"email", admin.Email},
                                                              {"end_time", admin.End_time},
                                                              {"start_time", admin.Start_time},
                                                              {"jabber", admin.Jabber},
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

}  // namespace dutylamp::fuzz
