// A snapshot of the process environment, taken once at start, so that every
// rule reading a variable is a pure function of this value and tests can
// hand in exactly the variables a scenario sets.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dutylamp {

class Environment {
 public:
  using Variables = std::map<std::string, std::string, std::less<>>;

  Environment() = default;
  explicit Environment(Variables variables) : variables_(std::move(variables)) {}

  // The variables of this process, as "NAME=value" strings in environ. An
  // entry without "=" is skipped; for a name given twice the first wins,
  // as getenv(3) would see it.
  [[nodiscard]] static Environment fromProcess();

  // The value of `name`, which may be empty; std::nullopt when unset.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view name) const;

  // A variable's name and value.
  struct Variable {
    std::string_view name;
    std::string_view value;
  };

  // The first of `names` that is set and not empty, with its value;
  // std::nullopt when none is. An empty value counts as "not configured"
  // here, as for the proxy variables.
  [[nodiscard]] std::optional<Variable> firstNonEmpty(
      std::initializer_list<std::string_view> names) const;

 private:
  Variables variables_;
};

}  // namespace dutylamp
