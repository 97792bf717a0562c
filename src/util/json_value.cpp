/*
 * Holds JSON documents as a tree of variant values and renders them by walking the tree depth
 * first into a JsonWriter. Arrays keep their insertion order. Objects, kept in a std::map, emit
 * members in key order, with each key once.
 */
#include "util/json_value.h"

#include "util/assert.h"

namespace tawn::util {

namespace {

// Merges the lambdas below into one visitor for std::visit, with one overload for each alternative
// of Storage.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace

JsonValue& JsonValue::set(std::string key, JsonValue value) {
  // Calling set on a value that is not an object trips the assertion; it never turns the value
  // into an object.
  auto* members = std::get_if<Object>(&storage_);
  TAWN_ASSERT(members != nullptr);
  (*members)[std::move(key)] = std::move(value);
  return *this;
}

JsonValue& JsonValue::push_back(JsonValue value) {
  auto* elements = std::get_if<Array>(&storage_);
  TAWN_ASSERT(elements != nullptr);
  elements->push_back(std::move(value));
  return *this;
}

// Recurses once per nesting level, so stack depth follows the document's depth.
void JsonValue::write(JsonWriter& writer) const {
  std::visit(Overloaded{
                 [&](std::monostate) { writer.null_value(); },
                 [&](bool value) { writer.bool_value(value); },
                 [&](std::uint64_t value) { writer.uint_value(value); },
                 [&](double value) { writer.float_value(value); },
                 [&](const std::string& value) { writer.string_value(value); },
                 [&](const Array& elements) {
                   writer.begin_array();
                   for (const JsonValue& element : elements) {
                     element.write(writer);
                   }
                   writer.end_array();
                 },
                 [&](const Object& members) {
                   writer.begin_object();
                   // The map yields keys in bytewise order, so the output is the same whatever
                   // order set was called in.
                   for (const auto& [key, member] : members) {
                     writer.key(key);
                     member.write(writer);
                   }
                   writer.end_object();
                 },
             },
             storage_);
}

JsonValue strings_to_json_value(const std::vector<std::string>& values) {
  JsonValue::Array elements;
  elements.reserve(values.size());
  for (const std::string& value : values) {
    elements.push_back(JsonValue::string(value));
  }
  return JsonValue::array(std::move(elements));
}

Result<std::string, JsonErrorCode> render_json_value(const JsonValue& value) {
  JsonWriter writer;
  value.write(writer);
  // finish returns the rendered text, or the error the writer recorded while the tree was written.
  return writer.finish();
}

}  // namespace tawn::util
