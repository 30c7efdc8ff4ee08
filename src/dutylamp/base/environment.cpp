// Taking the snapshot from environ, once. Nothing else in the check reads
// the process environment.
#include "dutylamp/base/environment.hpp"

#include <unistd.h>

namespace dutylamp {

Environment Environment::fromProcess() {
  Variables variables;
  // The null test comes first because environ may be null; the list ends at a null entry.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // emplace keeps an existing key, so the first entry for a name wins; the value is all after
    // the first "=", so "A=b=c" gives A the value "b=c".
    variables.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return Environment(std::move(variables));
}

std::optional<std::string_view> Environment::find(std::string_view name) const {
  const auto found = variables_.find(name);
  if (found == variables_.end()) return std::nullopt;
  // The view points into the map's string and lives only as long as this Environment.
  return std::string_view(found->second);
}

std::optional<Environment::Variable> Environment::firstNonEmpty(
    std::initializer_list<std::string_view> names) const {
  for (const std::string_view name : names) {
    const auto value = find(name);
    // With A="" and B="x", A is passed over and B with "x" is returned.
    if (value && !value->empty()) return Variable{name, *value};
  }
  return std::nullopt;
}

}  // namespace dutylamp
