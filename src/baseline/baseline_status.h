#pragma once

#include <string>

#include "baseline/baseline_compare.h"
#include "util/json_writer.h"
#include "util/result.h"

namespace tawn::baseline {

// "Baseline status", the three totals, then per group an empty line, "FINGERPRINT (N lines)"
// and one "  PATH: accepted A, active B, stale C" line per path; ends with a line feed. Paths
// and fingerprints are written as they are.
std::string render_baseline_status_text(const BaselineStatus& status);

// The status document: schema_version, groups (fingerprint, lines, paths, summary) and the
// total summary; no final newline.
Result<std::string, util::JsonErrorCode> render_baseline_status_json(const BaselineStatus& status);

}  // namespace tawn::baseline
