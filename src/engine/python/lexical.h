#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/python/syntax_error.h"

namespace tawn::engine::python {

// The end of the numeric literal that starts at `start` (a digit, or "." before a digit), or
// the error of a malformed one (misplaced "_", missing digits, leading zeros, a letter glued
// to the number...).
struct NumberScan {
  std::size_t end = 0;
  std::optional<SyntaxError> error;
};
NumberScan scan_number(std::string_view text, std::size_t start);

// Checks the escape sequence whose backslash is at `backslash` in a non-raw literal: truncated
// \x, \u and \U escapes, code points past U+10FFFF and unknown \N{...} names fail; unknown
// escapes are only warnings in Python and pass. Returns the offset just after the escape.
struct EscapeScan {
  std::size_t end = 0;
  std::optional<SyntaxError> error;
};
enum class LiteralType : std::uint8_t { Text, Bytes };
EscapeScan scan_escape(std::string_view text, std::size_t backslash, LiteralType type);

// Whether `name` (which holds non-ASCII bytes) is a valid identifier once NFKC-normalized;
// when it is not, the offset within `name` of the first character at fault.
std::optional<std::size_t> find_invalid_identifier_char(std::string_view name);

}  // namespace tawn::engine::python
