/*
 * Renders a baseline status either as plain text lines or as a JSON document built through a
 * util::JsonWriter. The JSON path runs write_document, then write_group for each group, then
 * write_path for each path. Each of these opens and closes its own object and stops at the first
 * serializer error through TAWN_TRY. write_counts fills in the three counters of whichever object
 * is open, so path entries and both summary records share it. The text renderer walks the same
 * groups and paths directly, with no error path.
 */
#include "baseline/baseline_status.h"

#include "util/quoted.h"

namespace tawn::baseline {

namespace {

using util::JsonResult;
using util::JsonWriter;
using util::serialize_field;

// Adds accepted, active and stale to the object the caller has already begun and opens none
// itself, so every caller must bracket it with begin_object and end_object.
util::JsonResult write_counts(util::JsonWriter& writer, const BaselineCounts& counts) {
  TAWN_TRY(serialize_field(writer, "accepted", counts.accepted));
  TAWN_TRY(serialize_field(writer, "active", counts.active));
  TAWN_TRY(serialize_field(writer, "stale", counts.stale));
  return {};
}

util::JsonResult write_path(util::JsonWriter& writer, const BaselinePathStatus& path) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "path", path.path));
  // A path entry carries its three counts flat beside "path" rather than in a nested summary, so
  // they are repacked into a BaselineCounts only to reuse the writer.
  TAWN_TRY(write_counts(writer, BaselineCounts{path.accepted, path.active, path.stale}));
  writer.end_object();
  return {};
}

// Unlike a path entry, a summary is a nested record under the key "summary", with write_counts
// filling its inside.
util::JsonResult write_summary(util::JsonWriter& writer, const BaselineCounts& counts) {
  return util::serialize_record_field(
      writer, "summary", [&](util::JsonWriter& w) { return write_counts(w, counts); });
}

util::JsonResult write_group(util::JsonWriter& writer, const BaselineStatusGroup& group) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "fingerprint", group.fingerprint));
  TAWN_TRY(serialize_field(writer, "lines", group.lines));
  TAWN_TRY(util::serialize_list_field(writer, "paths", group.paths, write_path));
  TAWN_TRY(write_summary(writer, group.summary));
  writer.end_object();
  return {};
}

util::JsonResult write_document(util::JsonWriter& writer, const BaselineStatus& status) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "schema_version", status.schema_version));
  TAWN_TRY(util::serialize_list_field(writer, "groups", status.groups, write_group));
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
      // Only the path has its control characters escaped; the fingerprint on the group line is
      // appended exactly as stored.
      out += "  " + util::escape_controls(path.path) + ": accepted " +
             std::to_string(path.accepted) + ", active " + std::to_string(path.active) +
             ", stale " + std::to_string(path.stale) + "\n";
    }
  }
  return out;
}

Result<std::string, util::JsonErrorCode> render_baseline_status_json(const BaselineStatus& status) {
  util::JsonWriter writer;
  // finish is reached only when every field was written; otherwise the first writer error is
  // returned and no partial text escapes.
  TAWN_TRY(write_document(writer, status));
  return writer.finish();
}

}  // namespace tawn::baseline
