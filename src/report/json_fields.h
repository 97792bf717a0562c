#pragma once

#include <string_view>

#include "engine/prepared_file.h"
#include "util/json_writer.h"

namespace tawn::report {

// The engine's enumerations as members of a report document, written by their names.
util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::Context value);
util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::Scope value);
util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::RegionTermination value);

}  // namespace tawn::report
