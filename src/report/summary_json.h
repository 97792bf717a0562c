#pragma once

#include <string>

#include "report/summary.h"
#include "util/json_writer.h"

namespace tawn::report {

// The summary-only JSON document (schema 1): settings with `ignore_files`, tolerated errors,
// totals, counts per context, scope and distribution, and the hotspots; no final newline.
Result<std::string, util::JsonErrorCode> render_summary_json(const ReportSummary& summary);

}  // namespace tawn::report
