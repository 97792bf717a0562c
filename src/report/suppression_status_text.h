#pragma once

#include <string>

#include "engine/suppression_audit.h"

namespace tawn::report {

// The status for people: the "Suppression status" heading, the file and region counts, then
// one "STATUS: PATH:START-END (TERMINATION)" line per region (END is "EOF" for a region that
// runs to the end of the file). Every line ends with "\n".
std::string render_suppression_status_text(const engine::SuppressionAudit& audit);

}  // namespace tawn::report
