#pragma once

#include <optional>
#include <string_view>

namespace tawn::util {

// The character whose Unicode name or name alias is exactly `name` (upper case, words joined
// by single spaces or hyphens as the standard writes them), the names of Hangul syllables and
// of the numbered ideographs included; nullopt for any other text.
std::optional<char32_t> find_character_by_name(std::string_view name);

}  // namespace tawn::util
