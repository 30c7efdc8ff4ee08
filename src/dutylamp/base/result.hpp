// A value or the reason it could not be produced: a text for the operator
// and a kind for the code. The core functions return this instead of
// throwing, so every rule can be tested without spawning a process; only
// the stage entry points turn an error into a failure line and an exit
// status.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace dutylamp {

// What a caller may need to tell apart beyond the text. Only kinds that
// some caller branches on belong here; every other failure is kFailure
// and says what it is in its message alone.
enum class ErrorKind {
  kFailure,
  kDeadline,  // the run's own time limit ended the work
};

// The error side of a Result: a description meant for the operator, and
// its kind. `Error{"text"}` is a plain failure.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kFailure;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // NOLINTNEXTLINE: implicit like expected
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  // Precondition: has_value().
  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Precondition: !has_value().
  [[nodiscard]] const std::string& error() const { return std::get<1>(state_).message; }
  [[nodiscard]] ErrorKind errorKind() const { return std::get<1>(state_).kind; }

 private:
  std::variant<T, Error> state_;
};

// Success that carries nothing, or the reason for the failure: `return {};`
// succeeds, `return Error{...};` fails.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  [[nodiscard]] bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }

  // Precondition: !has_value().
  [[nodiscard]] const std::string& error() const { return error_.message; }
  [[nodiscard]] ErrorKind errorKind() const { return error_.kind; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace dutylamp
