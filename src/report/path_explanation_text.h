#pragma once

#include <string>

#include "engine/path_explanation.h"

namespace tawn::report {

// The seven-line text form, each line ending with a newline.
std::string render_path_explanation_text(const engine::PathExplanation& explanation);

}  // namespace tawn::report
