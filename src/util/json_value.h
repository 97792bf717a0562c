#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json_writer.h"

namespace tawn::util {

// A generic JSON value for documents assembled as data rather than written member by member
// (the configuration display). Object members are kept in a map, so they print in bytewise
// key order at every level, whatever order they were added in.
class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue, std::less<>>;

  JsonValue() = default;  // null
  static JsonValue null() { return JsonValue(); }
  static JsonValue boolean(bool value) { return JsonValue(Storage(value)); }
  static JsonValue number(std::uint64_t value) { return JsonValue(Storage(value)); }
  static JsonValue number(double value) { return JsonValue(Storage(value)); }
  static JsonValue string(std::string value) { return JsonValue(Storage(std::move(value))); }
  static JsonValue array(Array elements = {}) { return JsonValue(Storage(std::move(elements))); }
  static JsonValue object(Object members = {}) { return JsonValue(Storage(std::move(members))); }

  // Sets member `key` of an object value (replacing an earlier one); the value must be an
  // object. Returns *this for chaining.
  JsonValue& set(std::string key, JsonValue value);
  // Appends an element to an array value.
  JsonValue& push_back(JsonValue value);

  // Writes the value at the writer's current position.
  void write(JsonWriter& writer) const;

 private:
  using Storage =
      std::variant<std::monostate, bool, std::uint64_t, double, std::string, Array, Object>;
  explicit JsonValue(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

// An array value of the given strings, in their order.
JsonValue strings_to_json_value(const std::vector<std::string>& values);

// The pretty-printed text of `value` (two-space layout, no final newline), or the writer's
// error.
Result<std::string, JsonErrorCode> render_json_value(const JsonValue& value);

}  // namespace tawn::util
