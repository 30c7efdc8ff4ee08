// TEMPORARY minimal roster reader so the check run can be tested end to
// end: arrays of flat objects, strings without escapes, true, false, null
// and plain numbers. The real reader replaces this file.
#include "dutylamp/roster.hpp"

#include <array>
#include <string>

#include "dutylamp/report.hpp"

namespace dutylamp {
namespace {

// Decodes a roster body that is either the literal null, giving an empty optional, or an array
// whose elements are null or flat objects, each appended in order as one OncallAdmins. Reader is a
// cursor over the body, and string values come back as views into it, so the Roster's string
// fields point into body and need it to outlive them. getLists turns a decoding error or a null
// document into an UNKNOWN exit through failUnknown.
struct Reader {
  std::string_view text;
  std::size_t at = 0;

  void skipSpace() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
      ++at;
  }
  bool take(char c) {
    skipSpace();
    // The comma expression moves past c and then yields true.
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  }
  bool takeWord(std::string_view word) {
    skipSpace();
    // substr stops at the end of the text, so a word cut short there compares unequal.
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  Result<std::string_view> string() {
    if (!take('"')) return Error{"expected a string"};
    const std::size_t start = at;
    while (at < text.size() && text[at] != '"') {
      if (text[at] == '\\' || static_cast<unsigned char>(text[at]) < 0x20) {
        return Error{"the temporary roster reader takes no escapes or control bytes"};
      }
      ++at;
    }
    if (at == text.size()) return Error{"unexpected end of the input"};
    // Yields the text between the quotes and leaves at just past the closing quote.
    return text.substr(start, at++ - start);
  }
};

// Only key is lowercased, so field must be given in lowercase; "EMAIL" matches "email".
bool keyIs(std::string_view key, std::string_view field) {
  if (key.size() != field.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
    if (c != field[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::optional<Roster>> decodeRoster(std::string_view body) {
  Reader reader{body};
  Roster roster;
  if (reader.takeWord("null")) {
    reader.skipSpace();
    if (reader.at != body.size()) return Error{"text after the top-level value"};
    return std::optional<Roster>();
  }
  if (!reader.take('[')) return Error{"expected an array"};
  if (!reader.take(']')) {
    do {
      OncallAdmins admin;
      // A null element still appends a default OncallAdmins at the push below.
      if (!reader.takeWord("null")) {
        if (!reader.take('{')) return Error{"expected an object"};
        if (!reader.take('}')) {
          do {
            auto key = reader.string();
            if (!key) return Error{key.error()};
            if (!reader.take(':')) return Error{"expected ':'"};
            reader.skipSpace();
            std::array<std::pair<std::string_view, std::string_view*>, 5> fields = {
                {{"email", &admin.Email},
                 {"end_time", &admin.End_time},
                 {"start_time", &admin.Start_time},
                 {"jabber", &admin.Jabber},
                 {"last_active", &admin.Last_active}}};
            // A key naming none of the fields leaves target null; its value is still consumed,
            // then dropped.
            std::string_view* target = nullptr;
            for (auto& field : fields) {
              if (keyIs(*key, field.first)) target = field.second;
            }
            const bool flag = keyIs(*key, "oncall_active");
            const bool isNull = body.substr(reader.at, 4) == "null";
            const bool isString = reader.at < body.size() && body[reader.at] == '"';
            // The kind is checked before reading: the string fields take a string or null, and
            // oncall_active takes anything but a string. {"email": 5} and {"oncall_active": "x"}
            // both fail here.
            if (!isNull && ((target != nullptr && !isString) || (flag && isString))) {
              return Error{"a value of the wrong kind for \"" + std::string(*key) + "\""};
            }
            if (isString) {
              auto value = reader.string();
              if (!value) return Error{value.error()};
              if (target != nullptr) *target = *value;
            } else if (reader.takeWord("true")) {
              if (keyIs(*key, "oncall_active")) admin.Oncall_active = true;
            } else if (reader.takeWord("false")) {
              if (keyIs(*key, "oncall_active")) admin.Oncall_active = false;
            } else if (!reader.takeWord("null")) {
              // Any other value is taken as a run of digits, '-' and '.'. An empty run fails, and
              // so does a nested object or array.
              const std::size_t start = reader.at;
              while (reader.at < body.size() &&
                     ((body[reader.at] >= '0' && body[reader.at] <= '9') ||
                      body[reader.at] == '-' || body[reader.at] == '.')) {
                ++reader.at;
              }
              if (reader.at == start) return Error{"expected a value"};
            }
          } while (reader.take(','));
          if (!reader.take('}')) return Error{"expected ',' or '}'"};
        }
      }
      roster.admins.push_back(admin);
    } while (reader.take(','));
    if (!reader.take(']')) return Error{"expected ',' or ']'"};
  }
  reader.skipSpace();
  // Only white space may follow the top-level value.
  if (reader.at != body.size()) return Error{"text after the top-level value"};
  return std::optional<Roster>(std::move(roster));
}

Roster getLists(std::string_view body) {
  auto decoded = decodeRoster(body);
  // failUnknown never returns, so the dereferences below run only for a decoded, non-null roster.
  if (!decoded) failUnknown(decoded.error());
  if (!decoded->has_value()) failUnknown("the roster document is null");
  return std::move(**decoded);
}

}  // namespace dutylamp
