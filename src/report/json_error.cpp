/*
 * Writes application errors as JSON. `serialize_app_error` emits one error object, and
 * `render_error_json` places that object under `error` in a standalone document, next to the
 * schema version 1 and the tool version.
 */
#include "report/json_error.h"

#include "report/model.h"

namespace tawn::report {

util::JsonResult serialize_app_error(util::JsonWriter& writer, const AppError& error) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "kind", app_error_kind_name(error.kind)));
  TAWN_TRY(serialize_field(writer, "message", error.message));
  // With no path, the `path` member is left out rather than written as null.
  if (error.path) {
    TAWN_TRY(serialize_field(writer, "path", *error.path));
  }
  writer.end_object();
  return {};
}

Result<std::string, util::JsonErrorCode> render_error_json(const AppError& error) {
  util::JsonWriter writer;
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "schema_version", std::uint8_t{1}));
  TAWN_TRY(serialize_field(writer, "tool_version", kToolVersion));
  // The object that `serialize_app_error` opens right after this key becomes the value of `error`.
  writer.key("error");
  TAWN_TRY(serialize_app_error(writer, error));
  writer.end_object();
  return writer.finish();
}

}  // namespace tawn::report
