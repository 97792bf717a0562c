/*
 * Writes a ReportSummary as a single JSON object whose members come in a fixed order.
 * render_summary_json opens the top-level object and serialize_summary_members fills it. The order
 * is the version and completeness scalars, the analysis record, the error list, the totals, the
 * three count records and the hotspot list. Nested records are written by helpers that receive a
 * writer already inside the record, while list elements open their own objects. The first failing
 * write stops the rest, and its JsonErrorCode error is returned unchanged.
 */
#include "report/summary_json.h"

#include "report/json_error.h"

namespace tawn::report {

namespace {

// The report's analysis members with `ignore_files` between `hidden` and `exclude`.
util::JsonResult serialize_summary_analysis(util::JsonWriter& writer,
                                            const SummaryAnalysis& analysis) {
  // Every member comes from the report's settings except `ignore_files`, which the summary adds.
  const engine::AnalysisSettings& settings = analysis.settings;
  TAWN_TRY(serialize_field(writer, "min_lines", settings.min_lines));
  TAWN_TRY(serialize_field(writer, "ignore_comments", settings.ignore_comments));
  TAWN_TRY(serialize_field(writer, "ignore_docstrings", settings.ignore_docstrings));
  TAWN_TRY(serialize_field(writer, "ignore_imports", settings.ignore_imports));
  TAWN_TRY(serialize_field(writer, "ignore_signatures", settings.ignore_signatures));
  TAWN_TRY(serialize_field(writer, "same_file", settings.same_file));
  TAWN_TRY(serialize_field(writer, "hidden", settings.hidden));
  TAWN_TRY(serialize_field(writer, "ignore_files", analysis.ignore_files));
  // A string array has no field helper, so its key is written first and must be followed at once
  // by its value.
  writer.key("exclude");
  TAWN_TRY(serialize_string_array(writer, settings.exclude));
  TAWN_TRY(serialize_field(writer, "baseline_enabled", settings.baseline_enabled));
  writer.key("focus");
  TAWN_TRY(serialize_string_array(writer, settings.focus));
  TAWN_TRY(serialize_field(writer, "virtual_source", settings.virtual_source));
  return serialize_field(writer, "keep_going", settings.keep_going);
}

// As a list element, each hotspot opens and closes its own object.
util::JsonResult serialize_hotspot(util::JsonWriter& writer, const Hotspot& hotspot) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "path", hotspot.path));
  TAWN_TRY(serialize_field(writer, "groups", hotspot.groups));
  TAWN_TRY(serialize_field(writer, "occurrences", hotspot.occurrences));
  writer.end_object();
  return {};
}

util::JsonResult serialize_context_counts(util::JsonWriter& writer, const ContextCounts& counts) {
  TAWN_TRY(serialize_field(writer, "executable", counts.executable));
  TAWN_TRY(serialize_field(writer, "declarative", counts.declarative));
  return serialize_field(writer, "mixed", counts.mixed);
}

util::JsonResult serialize_scope_counts(util::JsonWriter& writer, const ScopeCounts& counts) {
  TAWN_TRY(serialize_field(writer, "function", counts.function));
  TAWN_TRY(serialize_field(writer, "module", counts.module));
  // The JSON member is named "class", while the field is `class_scope` because `class` is a C++
  // keyword.
  TAWN_TRY(serialize_field(writer, "class", counts.class_scope));
  return serialize_field(writer, "mixed", counts.mixed);
}

// The member names use underscores, unlike the hyphenated distribution values.
util::JsonResult serialize_distribution_counts(util::JsonWriter& writer,
                                               const DistributionCounts& counts) {
  TAWN_TRY(serialize_field(writer, "cross_file", counts.cross_file));
  TAWN_TRY(serialize_field(writer, "same_file", counts.same_file));
  return serialize_field(writer, "hybrid", counts.hybrid);
}

util::JsonResult serialize_summary_members(util::JsonWriter& writer, const ReportSummary& summary) {
  TAWN_TRY(serialize_field(writer, "schema_version", summary.schema_version));
  TAWN_TRY(serialize_field(writer, "tool_version", summary.tool_version));
  TAWN_TRY(serialize_field(writer, "complete", summary.complete));
  TAWN_TRY(serialize_record_field(writer, "analysis", [&](util::JsonWriter& inner) {
    return serialize_summary_analysis(inner, summary.analysis);
  }));
  // Each error is written by serialize_app_error, in the report's order.
  TAWN_TRY(serialize_list_field(writer, "errors", summary.errors, serialize_app_error));
  TAWN_TRY(serialize_field(writer, "files", summary.files));
  TAWN_TRY(serialize_field(writer, "files_with_duplicates", summary.files_with_duplicates));
  TAWN_TRY(serialize_field(writer, "source_lines", summary.source_lines));
  TAWN_TRY(serialize_field(writer, "analyzed_lines", summary.analyzed_lines));
  TAWN_TRY(serialize_field(writer, "duplicate_groups", summary.duplicate_groups));
  TAWN_TRY(serialize_field(writer, "occurrences", summary.occurrences));
  TAWN_TRY(serialize_field(writer, "duplicate_lines", summary.duplicate_lines));
  // The only non-integer member of the summary.
  TAWN_TRY(serialize_field(writer, "duplication_percent", summary.duplication_percent));
  TAWN_TRY(serialize_record_field(writer, "context", [&](util::JsonWriter& inner) {
    return serialize_context_counts(inner, summary.context);
  }));
  TAWN_TRY(serialize_record_field(writer, "scope", [&](util::JsonWriter& inner) {
    return serialize_scope_counts(inner, summary.scope);
  }));
  TAWN_TRY(serialize_record_field(writer, "distribution", [&](util::JsonWriter& inner) {
    return serialize_distribution_counts(inner, summary.distribution);
  }));
  // Hotspots are written in the order they are kept, already ranked and cut to at most
  // kMaxHotspots.
  return serialize_list_field(writer, "hotspots", summary.hotspots, serialize_hotspot);
}

}  // namespace

// The writer's text on success. A failing member leaves the object unclosed and returns its error,
// so no partial text is produced.
Result<std::string, util::JsonErrorCode> render_summary_json(const ReportSummary& summary) {
  util::JsonWriter writer;
  writer.begin_object();
  TAWN_TRY(serialize_summary_members(writer, summary));
  // Must pair with the begin_object above for the writer to finish a complete object.
  writer.end_object();
  return writer.finish();
}

}  // namespace tawn::report
