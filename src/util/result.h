#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tawn {

// A failure value: the component's code and the fixed message rendered for it.
template <class Code>
struct Error {
  Code code;
  std::string message;
};

// Either a value or an `Error<Code>`; the names follow std::expected.
template <class T, class Code>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error<Code> error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error<Code>& error() const& { return std::get<1>(state_); }
  Error<Code>&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error<Code>> state_;
};

template <class Code>
class [[nodiscard]] Result<void, Code> {
 public:
  Result() = default;
  Result(Error<Code> error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const Error<Code>& error() const& { return *error_; }
  Error<Code>&& error() && { return std::move(*error_); }

 private:
  std::optional<Error<Code>> error_;
};

}  // namespace tawn

// Returns the error of `expr` from the enclosing function when `expr` failed.
#define TAWN_TRY(expr)           \
  do {                           \
    if (auto r_ = (expr); !r_) { \
      return r_.error();         \
    }                            \
  } while (false)
