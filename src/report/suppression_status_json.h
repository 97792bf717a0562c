#pragma once

#include <string>

#include "engine/suppression_audit.h"
#include "util/json_writer.h"

namespace tawn::report {

// The members of the status document's `analysis` object, in document order.
util::JsonResult serialize_configuration_block(util::JsonWriter& writer,
                                               const engine::ConfigurationBlock& block);

// The members of its `summary` object: `total`, `active`, `stale`.
util::JsonResult serialize_region_counts(util::JsonWriter& writer,
                                         const engine::SuppressionAudit& audit);

// One region as an object value: path, start line, end line (null at the end of the file),
// termination and status.
util::JsonResult serialize_suppression_region(util::JsonWriter& writer,
                                              const engine::SuppressionRegion& region);

// The suppression-status document (schema 1) with one "\n" after the closing brace: the text
// printed for --json and written to every --report file. Fails only with the writer's error.
Result<std::string, util::JsonErrorCode> render_suppression_status_json(
    const engine::SuppressionAudit& audit);

}  // namespace tawn::report
