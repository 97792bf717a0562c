#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "engine/analysis_settings.h"
#include "report/model.h"
#include "util/json_writer.h"

namespace tawn::report {

// A finding's distribution by its name ("same-file", "cross-file", "hybrid").
util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 Distribution value);

// The members of the report's `analysis` object (twelve, no `ignore_files`), written into
// the innermost open object.
util::JsonResult serialize_analysis_block(util::JsonWriter& writer,
                                          const engine::AnalysisSettings& analysis);

// One finding object at the current position: code, fingerprint, lines, context, scope,
// occurrences, files, distribution, locations.
util::JsonResult serialize_finding(util::JsonWriter& writer, const Finding& finding);

// One location object at the current position: path, start_line, end_line, and `source` only
// when the location carries source text.
util::JsonResult serialize_location(util::JsonWriter& writer, const FindingLocation& location);

// How much rendered findings text `render_json_report` keeps for the document by default.
inline constexpr std::size_t kJsonKeptBytes = std::size_t{64} << 20;

// Writes one finding object at the current position, as `serialize_finding` does.
using FindingSerializer = std::function<util::JsonResult(util::JsonWriter&, const Finding&)>;

// The JSON report document (schema 4), without a final newline. A writer failure becomes the
// `SerializeJson` report error; no partial text is returned. The findings are rendered with
// `serialize` in shares on up to `threads` threads (the run's worker count); the shares'
// texts are kept for the document up to `kept_bytes` in all, and only the shares past that are
// rendered a second time, straight into place, so that a large document is never held twice.
// The text is the same whatever `threads` and `kept_bytes` are.
Result<std::string, ReportErrorCode> render_json_report(
    const Report& report,
    std::uint64_t threads = 1,
    std::size_t kept_bytes = kJsonKeptBytes,
    const FindingSerializer& serialize = serialize_finding);

}  // namespace tawn::report
