/*
 * Writes the engine's context, scope and region-termination enumerations as JSON string members,
 * by turning each value into its name and handing it to the utility string-field writer.
 * Overloading on the enumeration type lets generic field-writing code pick the right overload.
 */
#include "report/json_fields.h"

namespace tawn::report {

util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::Context value) {
  return util::serialize_field(writer, key, engine::context_name(value));
}

util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::Scope value) {
  return util::serialize_field(writer, key, engine::scope_name(value));
}

util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 engine::RegionTermination value) {
  return util::serialize_field(writer, key, engine::region_termination_name(value));
}

}  // namespace tawn::report
