#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "util/result.h"

namespace tawn::config {

// The `[tool.tawn]` table: the detection settings it sets and the baseline path, each absent
// when its key is not written.
struct TawnConfig : DetectionOverrides {
  std::optional<std::filesystem::path> baseline;  // kept as written
};

// The `[tool]` table; `tawn` is absent when the table has no key "tawn".
struct ToolTable {
  std::optional<TawnConfig> tawn;
};

// A pyproject.toml document; every top-level key but "tool" is skipped unchecked.
struct PyProject {
  ToolTable tool;
};

enum class PyProjectError : std::uint8_t {
  Syntax,         // not TOML 1.1.0, duplicate keys or tables
  UnknownField,   // a key of `[tool.tawn]` that is not one of the nine
  InvalidType,    // a value of the wrong kind
  InvalidValue,   // an integer outside the range of u32
  InvalidLength,  // an array form of `[tool.tawn]` with fewer than nine elements
  TooDeep,        // keys, tables and arrays nested deeper than the reader goes
};

// Parses the text of one pyproject.toml. The error message starts with "TOML parse error at
// line {line}, column {column}", the offending source line and a caret marker, then the text of
// the failure. Text that nests more than 500 levels (key parts and brackets on the way to one
// value) fails with TooDeep before it is parsed.
Result<PyProject, PyProjectError> deserialize_pyproject(std::string_view text);

}  // namespace tawn::config
