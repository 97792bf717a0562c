#include "baseline/baseline_status.h"

namespace tawn::baseline {

namespace {

using report::JsonResult;
using report::JsonWriter;
using report::serialize_field;

JsonResult write_counts(JsonWriter& writer, const BaselineCounts& counts) {
  TAWN_TRY(serialize_field(writer, "accepted", counts.accepted));
  TAWN_TRY(serialize_field(writer, "active", counts.active));
  TAWN_TRY(serialize_field(writer, "stale", counts.stale));
  return {};
}

JsonResult write_path(JsonWriter& writer, const BaselinePathStatus& path) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "path", path.path));
  TAWN_TRY(write_counts(writer, BaselineCounts{path.accepted, path.active, path.stale}));
  writer.end_object();
  return {};
}

JsonResult write_summary(JsonWriter& writer, const BaselineCounts& counts) {
  return report::serialize_record_field(
      writer, "summary", [&](JsonWriter& w) { return write_counts(w, counts); });
}

JsonResult write_group(JsonWriter& writer, const BaselineStatusGroup& group) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "fingerprint", group.fingerprint));
  TAWN_TRY(serialize_field(writer, "lines", group.lines));
  TAWN_TRY(report::serialize_list_field(writer, "paths", group.paths, write_path));
  TAWN_TRY(write_summary(writer, group.summary));
  writer.end_object();
  return {};
}

JsonResult write_document(JsonWriter& writer, const BaselineStatus& status) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "schema_version", status.schema_version));
  TAWN_TRY(report::serialize_list_field(writer, "groups", status.groups, write_group));
  TAWN_TRY(write_summary(writer, status.summary));
  writer.end_object();
  return {};
}

}  // namespace

std::string render_baseline_status_text(const BaselineStatus& status) {
  std::string out = "Baseline status\n";
  out += "Accepted occurrences: " + std::to_string(status.summary.accepted) + "\n";
  out += "Active occurrences: " + std::to_string(status.summary.active) + "\n";
  out += "Stale occurrences: " + std::to_string(status.summary.stale) + "\n";
  for (const BaselineStatusGroup& group : status.groups) {
    out += "\n" + group.fingerprint + " (" + std::to_string(group.lines) + " lines)\n";
    for (const BaselinePathStatus& path : group.paths) {
      out += "  " + path.path + ": accepted " + std::to_string(path.accepted) + ", active " +
             std::to_string(path.active) + ", stale " + std::to_string(path.stale) + "\n";
    }
  }
  return out;
}

Result<std::string, report::JsonErrorCode> render_baseline_status_json(
    const BaselineStatus& status) {
  JsonWriter writer;
  TAWN_TRY(write_document(writer, status));
  return writer.finish();
}

}  // namespace tawn::baseline
