#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/python/syntax_error.h"
#include "engine/python/token.h"

namespace tawn::engine::python {

// The largest source the 32-bit token offsets can describe.
inline constexpr std::size_t kMaxSourceBytes = 0xFFFFFFF0u;

// Deepest nesting of brackets (replacement fields of f-strings included) that is accepted.
inline constexpr std::size_t kMaxBracketDepth = 200;

// Tokenizes `text` (UTF-8, no byte-order mark) in one pass into `tokens`, which is cleared
// first, in source order and ending with an EndMarker. Returns the first lexical error
// (bad indentation, unterminated or malformed literal, unmatched bracket, invalid
// character...), after which `tokens` holds only what was read before it. Any bytes are safe.
std::optional<SyntaxError> tokenize_source(std::string_view text, std::vector<Token>& tokens);

}  // namespace tawn::engine::python
