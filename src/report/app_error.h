#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tawn::report {

// The failed area of an operational error, in the order of their JSON names.
enum class AppErrorKind : std::uint8_t {
  Configuration = 0,
  Discovery = 1,
  Read = 2,
  Parse = 3,
  Normalization = 4,  // never produced; kept for its JSON name
  Baseline = 5,
  Output = 6,
  Internal = 7,
};

// "configuration", "discovery", "read", "parse", "normalization", "baseline", "output",
// "internal".
std::string_view app_error_kind_name(AppErrorKind kind);

// Whether the line feeds of a message are its own. Only the configuration reader's excerpt of
// the offending line spans lines, and its message quotes its path; in every other message a
// line feed can only come from a name shown in it.
enum class MessageLines : std::uint8_t { One = 0, Several = 1 };

// An operational error: the whole message (prefix included), the project-relative path of
// the file it concerns when it has one, and its kind. Its text form is `message` alone.
struct AppError {
  std::string message;
  std::optional<std::string> path;
  AppErrorKind kind = AppErrorKind::Internal;
  MessageLines lines = MessageLines::One;
  friend bool operator==(const AppError&, const AppError&) = default;
};

// `error.message` as text, Markdown and the error line show it: control characters escaped
// (util::escape_controls; line feeds kept in a message of several lines), then each ill-formed
// UTF-8 sequence as U+FFFD.
std::string display_message(const AppError& error);

}  // namespace tawn::report

namespace tawn {

// An operational error already is its message; a failure holding a second copy beside it could
// only disagree with it.
template <>
struct Error<report::AppError> {
  report::AppError code;
};

}  // namespace tawn
