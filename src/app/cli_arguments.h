#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tawn::app {

// How an argument takes values.
enum class ValueKind : std::uint8_t {
  Switch,      // no value, at most once
  Single,      // one value, at most once
  Repeatable,  // one value per occurrence, any number of times
  Positional,  // every argument that is not an option or an option's value
};

// What an argument's values must be.
enum class ValueParser : std::uint8_t {
  None,     // switches
  Path,     // any bytes, unchanged
  Text,     // valid UTF-8, unchanged
  Count32,  // 0 to 4294967295
  Workers,
  Format,
  Color,
};

// One declared argument. `conflicts` holds the ids it cannot be given with, separated by
// blanks; a pair conflicts when either side names the other.
struct ArgumentDeclaration {
  std::string_view id;
  std::string_view value_name;  // empty for switches
  ValueKind kind;
  ValueParser parser;
  std::string_view help;
  std::string_view conflicts;
  std::string_view default_value = {};
};

inline constexpr std::string_view kCommandName = "tawn";
inline constexpr std::string_view kAbout = "Fast Python duplicate-code checker";
inline constexpr std::string_view kLongAbout =
    "Fast Python duplicate-code checker. It complements the established Python linters with a "
    "fast, project-wide search for repeated blocks of code.";

// The forty arguments in declaration order; the positional PATH list comes first.
std::span<const ArgumentDeclaration> cli_arguments();

// "--" and the id with each "_" turned into "-"; empty for the positional list.
std::string long_name(const ArgumentDeclaration& argument);

// How messages show the argument: "--config <PATH>", "--json" or "[PATH]...".
std::string display_form(const ArgumentDeclaration& argument);

// True when `a` names `b` among its conflicts or `b` names `a`.
bool arguments_conflict(const ArgumentDeclaration& a, const ArgumentDeclaration& b);

}  // namespace tawn::app
