#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tawn::config {

// git's wildmatch with "/"-aware wildcards: "*", "?" and bracket expressions never match "/",
// and "**" spans directories only as a whole component.
enum class Wild : std::uint8_t { Match, NoMatch, AbortAll, AbortToStarStar };

// Matches `text` from `t` against the wildcard pattern `pat` from `p`.
Wild match_wildcards_from(std::string_view pat,
                          std::size_t p,
                          std::string_view text,
                          std::size_t t);

// Matches `t` against the bracket expression starting after "[" at `p`; advances `p` past the
// closing "]". Returns AbortAll when the class is not closed (git then gives up on the whole
// pattern) or names an unknown class.
Wild match_class(std::string_view pat, std::size_t& p, unsigned char t);

// Where a bracket expression that starts after "[" at `p` ends, read as match_class reads it:
// the offset after its "]", or none when it is never closed. Notes a reversed range.
struct ClassSpan {
  std::size_t end = 0;
  std::optional<std::string> fault;
};
std::optional<ClassSpan> scan_class(std::string_view pat, std::size_t p);

// The whole of `text` against the whole of `pattern`.
bool wildmatch_path(std::string_view pattern, std::string_view text);

}  // namespace tawn::config
