#include "report/json_report.h"

#include "report/json_error.h"
#include "report/json_fields.h"

namespace tawn::report {

namespace {

util::JsonResult serialize_report_members(util::JsonWriter& writer, const Report& report) {
  TAWN_TRY(serialize_field(writer, "schema_version", report.schema_version));
  TAWN_TRY(serialize_field(writer, "tool_version", report.tool_version));
  TAWN_TRY(serialize_field(writer, "complete", report.complete));
  TAWN_TRY(serialize_record_field(writer, "analysis", [&](util::JsonWriter& inner) {
    return serialize_analysis_block(inner, report.analysis);
  }));
  TAWN_TRY(serialize_list_field(writer, "errors", report.errors, serialize_app_error));
  TAWN_TRY(serialize_field(writer, "files", report.files));
  TAWN_TRY(serialize_field(writer, "source_lines", report.source_lines));
  TAWN_TRY(serialize_field(writer, "analyzed_lines", report.analyzed_lines));
  TAWN_TRY(serialize_field(writer, "duplicate_groups", report.duplicate_groups));
  TAWN_TRY(serialize_field(writer, "duplicate_lines", report.duplicate_lines));
  TAWN_TRY(serialize_field(writer, "duplication_percent", report.duplication_percent));
  return serialize_list_field(writer, "findings", report.findings, serialize_finding);
}

}  // namespace

util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 Distribution value) {
  return serialize_field(writer, key, distribution_name(value));
}

util::JsonResult serialize_analysis_block(util::JsonWriter& writer,
                                          const engine::AnalysisSettings& analysis) {
  TAWN_TRY(serialize_field(writer, "min_lines", analysis.min_lines));
  TAWN_TRY(serialize_field(writer, "ignore_comments", analysis.ignore_comments));
  TAWN_TRY(serialize_field(writer, "ignore_docstrings", analysis.ignore_docstrings));
  TAWN_TRY(serialize_field(writer, "ignore_imports", analysis.ignore_imports));
  TAWN_TRY(serialize_field(writer, "ignore_signatures", analysis.ignore_signatures));
  TAWN_TRY(serialize_field(writer, "same_file", analysis.same_file));
  TAWN_TRY(serialize_field(writer, "hidden", analysis.hidden));
  TAWN_TRY(serialize_field(writer, "exclude", analysis.exclude));
  TAWN_TRY(serialize_field(writer, "baseline_enabled", analysis.baseline_enabled));
  TAWN_TRY(serialize_field(writer, "focus", analysis.focus));
  TAWN_TRY(serialize_field(writer, "virtual_source", analysis.virtual_source));
  return serialize_field(writer, "keep_going", analysis.keep_going);
}

util::JsonResult serialize_finding(util::JsonWriter& writer, const Finding& finding) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "code", finding.code));
  TAWN_TRY(serialize_field(writer, "fingerprint", finding.fingerprint));
  TAWN_TRY(serialize_field(writer, "lines", finding.lines));
  TAWN_TRY(serialize_field(writer, "context", finding.context));
  TAWN_TRY(serialize_field(writer, "scope", finding.scope));
  TAWN_TRY(serialize_field(writer, "occurrences", finding.occurrences));
  TAWN_TRY(serialize_field(writer, "files", finding.files));
  TAWN_TRY(serialize_field(writer, "distribution", finding.distribution));
  TAWN_TRY(serialize_list_field(writer, "locations", finding.locations, serialize_location));
  writer.end_object();
  return {};
}

util::JsonResult serialize_location(util::JsonWriter& writer, const FindingLocation& location) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "path", location.path));
  TAWN_TRY(serialize_field(writer, "start_line", location.start_line));
  TAWN_TRY(serialize_field(writer, "end_line", location.end_line));
  if (location.source) {
    TAWN_TRY(serialize_field(writer, "source", *location.source));
  }
  writer.end_object();
  return {};
}

Result<std::string, ReportErrorCode> render_json_report(const Report& report) {
  util::JsonWriter writer;
  writer.begin_object();
  if (auto written = serialize_report_members(writer, report); !written) {
    return make_serialize_json_error(written.error().message);
  }
  writer.end_object();
  return writer.finish();
}

}  // namespace tawn::report
