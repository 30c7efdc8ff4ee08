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

// An OncallAdmins that outlives the call it was handed out in.
struct Admin {
  std::string Email, Last_active;
  friend bool operator==(const Admin&, const Admin&) = default;
};

[[nodiscard]] inline Admin ownCopy(const OncallAdmins& admin) {
  return {std::string(admin.Email), std::string(admin.Last_active)};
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

// The records as a roster document, in field order: the texts the check
// reads as they are, the others as a service would send them.
[[nodiscard]] inline std::string writeRoster(const std::vector<Admin>& admins) {
  std::string out = "[";
  for (const Admin& admin : admins) {
    if (out.size() > 1) out.push_back(',');
    out.append("{\"email\":");
    writeString(out, admin.Email);
    out.append(",\"end_time\":\"\",\"start_time\":\"\",\"jabber\":\"\",\"last_active\":");
    writeString(out, admin.Last_active);
    out.append(",\"oncall_active\":false}");
  }
  out.push_back(']');
  return out;
}

}  // namespace dutylamp::fuzz
