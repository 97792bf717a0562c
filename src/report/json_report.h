#pragma once

#include <string>

#include "config/settings.h"
#include "report/json_writer.h"
#include "report/model.h"

namespace tawn::report {

// A finding's distribution by its name ("same-file", "cross-file", "hybrid").
JsonResult serialize_field(JsonWriter& writer, std::string_view key, Distribution value);

// The members of the report's `analysis` object (twelve, no `ignore_files`), written into
// the innermost open object.
JsonResult serialize_analysis_block(JsonWriter& writer, const config::AnalysisSettings& analysis);

// One finding object at the current position: code, fingerprint, lines, context, scope,
// occurrences, files, distribution, locations.
JsonResult serialize_finding(JsonWriter& writer, const Finding& finding);

// One location object at the current position: path, start_line, end_line, and `source` only
// when the location carries source text.
JsonResult serialize_location(JsonWriter& writer, const FindingLocation& location);

// The JSON report document (schema 4), without a final newline. A writer failure becomes the
// `SerializeJson` report error; no partial text is returned.
Result<std::string, ReportErrorCode> render_json_report(const Report& report);

}  // namespace tawn::report
