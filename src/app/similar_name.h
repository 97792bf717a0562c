#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tawn::app {

// Jaro-Winkler similarity of two byte strings, from 0 (nothing alike) to 1 (equal).
double jaro_winkler_similarity(std::string_view a, std::string_view b);

// The name of `names` most similar to `typed` when its similarity is above 0.7; the earlier
// name wins a tie.
std::optional<std::string> most_similar(std::string_view typed,
                                        const std::vector<std::string>& names);

}  // namespace tawn::app
