/*
 * Writes a path explanation as one JSON object. render_path_explanation_json opens the object and
 * has write_members write the schema and tool versions, then the explanation's fields in a fixed
 * order and the reasons as a list of names. It then closes the object and appends a newline. The
 * serialize_field overloads send the enumerations through the string overload by their names. A
 * writer failure stops the writing and is returned, and format_explain_json_error prefixes its
 * message.
 */
#include "report/path_explanation_json.h"

#include <cstdint>
#include <vector>

#include "report/model.h"

namespace tawn::report {

namespace {

// This document's own schema number, separate from kReportSchemaVersion.
constexpr std::uint32_t kSchemaVersion = 1;

util::JsonResult write_members(util::JsonWriter& writer,
                               const engine::PathExplanation& explanation) {
  TAWN_TRY(serialize_field(writer, "schema_version", kSchemaVersion));
  TAWN_TRY(serialize_field(writer, "tool_version", kToolVersion));
  TAWN_TRY(serialize_field(writer, "path", explanation.path));
  TAWN_TRY(serialize_field(writer, "kind", explanation.kind));
  TAWN_TRY(serialize_field(writer, "symlink", explanation.symlink));
  TAWN_TRY(serialize_field(writer, "explicit", explanation.is_explicit));
  TAWN_TRY(serialize_field(writer, "decision", explanation.decision));
  // Each reason is written as its serialized name; the callback itself never returns a failure.
  return serialize_list_field(writer,
                              "reasons",
                              explanation.reasons,
                              [](util::JsonWriter& w, engine::ExplainReason reason) {
                                w.string_value(engine::serialize_explain_reason(reason));
                                return util::JsonResult{};
                              });
}

}  // namespace

util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::EntryKind value) {
  return serialize_field(writer, key, engine::entry_kind_name(value));
}

util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::PathDecision value) {
  return serialize_field(writer, key, engine::path_decision_name(value));
}

Result<std::string, util::JsonErrorCode> render_path_explanation_json(
    const engine::PathExplanation& explanation) {
  util::JsonWriter writer;
  writer.begin_object();
  // On failure the function returns before end_object, so no partial text is produced.
  TAWN_TRY(write_members(writer, explanation));
  writer.end_object();
  // The document ends with exactly one newline.
  return writer.finish() + "\n";
}

std::string format_explain_json_error(const util::JsonError& error) {
  return "failed to render path explanation JSON: " + error.message;
}

}  // namespace tawn::report
