#pragma once

#include <string>

#include "report/app_error.h"
#include "util/json_writer.h"

namespace tawn::report {

// Writes `error` as an object at the writer's current position: `kind`, `message`, and `path`
// only when the error has one. The element writer of every `errors` array.
util::JsonResult serialize_app_error(util::JsonWriter& writer, const AppError& error);

// The JSON error document of `error` (schema 1), without a final newline, or the writer's
// error.
Result<std::string, util::JsonErrorCode> render_error_json(const AppError& error);

}  // namespace tawn::report
