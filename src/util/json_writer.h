#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tawn::util {

// The one way a JSON document can fail to be written. Writing to memory cannot fail today; the
// error exists so that record writers have a failure to pass on.
enum class JsonErrorCode { WriteFailed };
using JsonError = Error<JsonErrorCode>;
using JsonResult = Result<void, JsonErrorCode>;

// Builds one pretty-printed JSON document in memory: two-space indentation, one member or
// element per line, "{}" and "[]" for empty containers, no trailing newline. The writer keeps
// the open containers itself, so the separator before each member or element (the member
// state) is always right. Misuse (a value without a key inside an object, unbalanced closing)
// is a bug and aborts.
class JsonWriter {
 public:
  // Opens an object or array as the next value (top level, array element or after `key`).
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // Starts a member of the innermost open object; the next call writes its value.
  void key(std::string_view name);

  // Scalar values at the current position.
  void string_value(std::string_view text);
  void uint_value(std::uint64_t value);
  // Shortest round-trip digits, positional for decimal exponents -5..15 (always with a
  // fraction, "0.0" for zero), else exponent form ("1e-6", "1.5e+16"); null when not finite.
  void float_value(double value);
  void bool_value(bool value);
  void null_value();

  // The document text; every container must be closed. Leaves the writer empty.
  std::string finish();

  // Elements of an array can be written apart, on other threads, and joined in order: a
  // writer made by `array_elements` writes elements as they would appear in an array open at
  // `depth` (the number of containers open around its elements) after `elements_before`
  // elements, and `finish_elements` takes its text. `extend_elements` adds `size` bytes to the
  // innermost open array of this writer, which must have `depth` containers open and the
  // elements before them written, and returns where they start: the caller fills them with
  // such texts (from any thread) before the writer is used again, so a document can be sized
  // once and its pieces copied straight into place.
  static JsonWriter array_elements(std::size_t depth, std::size_t elements_before);
  std::string finish_elements();
  char* extend_elements(std::size_t size);

 private:
  struct Frame {
    bool is_object = false;
    bool has_value = false;
  };
  void begin_value();
  void close(bool is_object, char bracket);
  void indent();

  std::string out_;
  std::vector<Frame> stack_;
  bool key_pending_ = false;
};

// serialize_field: writes one member (key and value) of the innermost open object. Each value
// kind has its own overload; a value of any other type does not compile, so an `int` or a
// pointer can never slip through as a number or a boolean.
template <class T>
JsonResult serialize_field(JsonWriter& writer, std::string_view key, T value) = delete;

JsonResult serialize_field(JsonWriter& writer, std::string_view key, std::uint8_t value);
JsonResult serialize_field(JsonWriter& writer, std::string_view key, std::uint32_t value);
JsonResult serialize_field(JsonWriter& writer, std::string_view key, std::uint64_t value);
JsonResult serialize_field(JsonWriter& writer, std::string_view key, double value);
JsonResult serialize_field(JsonWriter& writer, std::string_view key, bool value);
JsonResult serialize_field(JsonWriter& writer, std::string_view key, std::string_view value);
JsonResult serialize_field(JsonWriter& writer, std::string_view key, const std::string& value);
JsonResult serialize_field(JsonWriter& writer, std::string_view key, const char* value);
// null when absent
JsonResult serialize_field(JsonWriter& writer,
                           std::string_view key,
                           const std::optional<std::string>& value);
JsonResult serialize_field(JsonWriter& writer,
                           std::string_view key,
                           const std::optional<std::uint32_t>& value);
JsonResult serialize_field(JsonWriter& writer,
                           std::string_view key,
                           const std::vector<std::uint8_t>& values);
JsonResult serialize_field(JsonWriter& writer,
                           std::string_view key,
                           const std::vector<std::string>& values);

// A member whose value is an array of records: `write_element(writer, element)` writes each
// element as a value (usually an object) and returns a JsonResult. Stops at the first failing
// element and returns its error.
template <class Range, class ElementWriter>
JsonResult serialize_list_field(JsonWriter& writer,
                                std::string_view key,
                                const Range& elements,
                                ElementWriter write_element) {
  writer.key(key);
  writer.begin_array();
  for (const auto& element : elements) {
    TAWN_TRY(write_element(writer, element));
  }
  writer.end_array();
  return {};
}

// A member whose value is one object: `write_members(writer)` writes the object's members
// (the object itself is opened and closed here).
template <class MembersWriter>
requires std::invocable<MembersWriter&, JsonWriter&> JsonResult
serialize_record_field(JsonWriter& writer, std::string_view key, MembersWriter write_members) {
  writer.key(key);
  writer.begin_object();
  TAWN_TRY(write_members(writer));
  writer.end_object();
  return {};
}

// Writes `values` as an array of strings at the current position (not as a member).
JsonResult serialize_string_array(JsonWriter& writer, const std::vector<std::string>& values);

}  // namespace tawn::util
