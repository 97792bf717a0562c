#pragma once

#include <string>
#include <string_view>

#include "engine/path_explanation.h"
#include "util/json_writer.h"
#include "util/result.h"

namespace tawn::report {

// The path explanation's enumerations, written by their names.
util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::EntryKind value);
util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::PathDecision value);

// The path-explanation document (schema 1), ending with one newline; the same text goes to
// standard output and to every report file.
Result<std::string, util::JsonErrorCode> render_path_explanation_json(
    const engine::PathExplanation& explanation);

// "failed to render path explanation JSON: {}" with the writer's error text.
std::string format_explain_json_error(const util::JsonError& error);

}  // namespace tawn::report
