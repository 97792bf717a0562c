#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/assert.h"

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

  T& value() & { return *checked<0>(); }
  const T& value() const& { return *checked<0>(); }
  T&& value() && { return std::move(*checked<0>()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error<Code>& error() const& { return *checked<1>(); }
  Error<Code>&& error() && { return std::move(*checked<1>()); }

 private:
  // The wrong alternative is a bug in the caller, never an exception.
  template <std::size_t I>
  auto* checked() {
    auto* held = std::get_if<I>(&state_);
    TAWN_ASSERT(held != nullptr);
    return held;
  }
  template <std::size_t I>
  const auto* checked() const {
    const auto* held = std::get_if<I>(&state_);
    TAWN_ASSERT(held != nullptr);
    return held;
  }

  std::variant<T, Error<Code>> state_;
};

template <class Code>
class [[nodiscard]] Result<void, Code> {
 public:
  Result() = default;
  Result(Error<Code> error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const Error<Code>& error() const& {
    TAWN_ASSERT(error_.has_value());
    return *error_;
  }
  Error<Code>&& error() && {
    TAWN_ASSERT(error_.has_value());
    return std::move(*error_);
  }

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

#define TAWN_CONCAT_INNER_(a, b) a##b
#define TAWN_CONCAT_(a, b) TAWN_CONCAT_INNER_(a, b)

// `TAWN_TRY_ASSIGN(auto x, f());` declares `x` from the value of `f()`, or returns its error
// from the enclosing function. The error converts, so callers may wrap it in their own code.
#define TAWN_TRY_ASSIGN(decl, expr) TAWN_TRY_ASSIGN_IMPL_(TAWN_CONCAT_(tawn_try_, __LINE__), decl, expr)
#define TAWN_TRY_ASSIGN_IMPL_(tmp, decl, expr) \
  auto tmp = (expr);                           \
  if (!tmp) {                                  \
    return std::move(tmp).error();             \
  }                                            \
  decl = std::move(tmp).value()
