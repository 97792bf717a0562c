#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace tawn::platform {

// A failure reported by the operating system: errno on POSIX, the system error code
// (GetLastError) on Windows.
struct OsError {
  int code = 0;
};

// The failures callers tell apart; the rest are Other. Each system maps its own codes.
enum class OsErrorKind : std::uint8_t {
  NotFound,       // the path or one of its directories does not exist
  NotADirectory,  // a component used as a directory is not one
  IsADirectory,   // a file operation met a directory
  AlreadyExists,  // create-new met an existing name
  TooLarge,       // a file is larger than the caller can take
  Other,
};

OsErrorKind classify(OsError error);

inline bool is_not_found(OsError error) {
  return classify(error) == OsErrorKind::NotFound;
}

// The system's text for `error`: "No such file or directory".
std::string os_error_message(OsError error);

// The system's text with the code after it, as configuration and discovery messages show it:
// "No such file or directory (os error 2)".
std::string os_error_text(OsError error);

// `error` as a std::error_code that compares equal to the matching std::errc.
std::error_code to_error_code(OsError error);

// Either a value or an error; platform calls return these and never throw.
template <class T, class E = OsError>
class [[nodiscard]] OsResult {
 public:
  OsResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  OsResult(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return *checked<0>(); }
  const T& value() const& { return *checked<0>(); }
  T&& value() && { return std::move(*checked<0>()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return *checked<1>(); }

 private:
  // Taking the wrong alternative is a bug in the caller: it stops the program.
  template <std::size_t I>
  auto* checked() {
    auto* held = std::get_if<I>(&state_);
    if (held == nullptr) {
      std::abort();
    }
    return held;
  }
  template <std::size_t I>
  const auto* checked() const {
    const auto* held = std::get_if<I>(&state_);
    if (held == nullptr) {
      std::abort();
    }
    return held;
  }

  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] OsResult<void, E> {
 public:
  OsResult() = default;
  OsResult(E error) : error_(std::move(error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const {
    if (!failed_) {
      std::abort();
    }
    return error_;
  }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace tawn::platform
