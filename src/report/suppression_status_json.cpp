/*
 * Turns a suppression audit into its JSON status document. render_suppression_status_json opens
 * the top-level object and writes the scalar fields. It then passes the nested `analysis` and
 * `summary` objects to the two member writers through serialize_record_field, and the region array
 * to serialize_suppression_region through serialize_list_field. The first two helpers write bare
 * members; the region writer opens and closes its own object. All of them share one JsonWriter, so
 * the order of the calls fixes the key order of the output.
 */
#include "report/suppression_status_json.h"

#include "report/json_fields.h"

namespace tawn::report {

// Writes only members and no braces of its own, leaving the enclosing object to
// serialize_record_field.
util::JsonResult serialize_configuration_block(util::JsonWriter& writer,
                                               const engine::ConfigurationBlock& block) {
  TAWN_TRY(serialize_field(writer, "min_lines", block.min_lines));
  TAWN_TRY(serialize_field(writer, "ignore_comments", block.ignore_comments));
  TAWN_TRY(serialize_field(writer, "ignore_docstrings", block.ignore_docstrings));
  TAWN_TRY(serialize_field(writer, "ignore_imports", block.ignore_imports));
  TAWN_TRY(serialize_field(writer, "ignore_signatures", block.ignore_signatures));
  TAWN_TRY(serialize_field(writer, "same_file", block.same_file));
  TAWN_TRY(serialize_field(writer, "hidden", block.hidden));
  TAWN_TRY(serialize_field(writer, "exclude", block.exclude));
  return serialize_field(writer, "ignore_files", block.ignore_files);
}

util::JsonResult serialize_region_counts(util::JsonWriter& writer,
                                         const engine::SuppressionAudit& audit) {
  TAWN_TRY(serialize_field(writer, "total", audit.total));
  TAWN_TRY(serialize_field(writer, "active", audit.active));
  return serialize_field(writer, "stale", audit.stale);
}

util::JsonResult serialize_suppression_region(util::JsonWriter& writer,
                                              const engine::SuppressionRegion& region) {
  // Unlike the two helpers above, a region is a complete object value, as each element of the
  // `regions` array must be.
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "path", region.path));
  TAWN_TRY(serialize_field(writer, "start_line", region.start_line));
  TAWN_TRY(serialize_field(writer, "end_line", region.end_line));
  TAWN_TRY(serialize_field(writer, "termination", region.termination));
  TAWN_TRY(serialize_field(writer, "status", engine::region_status_name(region.status)));
  writer.end_object();
  return {};
}

Result<std::string, util::JsonErrorCode> render_suppression_status_json(
    const engine::SuppressionAudit& audit) {
  util::JsonWriter writer;
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "schema_version", audit.schema_version));
  TAWN_TRY(serialize_field(writer, "tool_version", audit.tool_version));
  TAWN_TRY(serialize_field(writer, "files", audit.files));
  TAWN_TRY(serialize_record_field(writer, "analysis", [&](util::JsonWriter& inner) {
    return serialize_configuration_block(inner, audit.analysis);
  }));
  TAWN_TRY(serialize_record_field(writer, "summary", [&](util::JsonWriter& inner) {
    return serialize_region_counts(inner, audit);
  }));
  TAWN_TRY(serialize_list_field(writer, "regions", audit.regions, serialize_suppression_region));
  writer.end_object();
  // The writer's text has no final newline; one is added here so the printed and the saved
  // document both end in a line break.
  return writer.finish() + "\n";
}

}  // namespace tawn::report
