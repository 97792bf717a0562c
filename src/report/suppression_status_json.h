#pragma once

#include <string>

#include "engine/suppression_audit.h"
#include "report/json_writer.h"

namespace tawn::report {

// The members of the status document's `analysis` object, in document order.
JsonResult serialize_configuration_block(JsonWriter& writer,
                                         const engine::ConfigurationBlock& block);

// The members of its `summary` object: `total`, `active`, `stale`.
JsonResult serialize_region_counts(JsonWriter& writer, const engine::SuppressionAudit& audit);

// One region as an object value: path, start line, end line (null at the end of the file),
// termination and status.
JsonResult serialize_suppression_region(JsonWriter& writer,
                                        const engine::SuppressionRegion& region);

// The suppression-status document (schema 1) with one "\n" after the closing brace: the text
// printed for --json and written to every --report file. Fails only with the writer's error.
Result<std::string, JsonErrorCode> render_suppression_status_json(
    const engine::SuppressionAudit& audit);

}  // namespace tawn::report
