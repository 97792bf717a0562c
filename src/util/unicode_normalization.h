#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tawn::util {

// The canonical combining class of `code_point` (0 for starters and for values past U+10FFFF).
std::uint8_t canonical_combining_class(char32_t code_point);

// The normalization form KC of `text`: compatibility decomposition, canonical order, canonical
// composition. Used on the rare identifiers that fail as written, so it favours plainness over
// speed; `text` must hold scalar values.
std::u32string normalize_nfkc(std::u32string_view text);

}  // namespace tawn::util
