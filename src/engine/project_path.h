#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tawn::engine {

enum class ProjectPathError : std::uint8_t {
  OutsideProjectRoot,     // "path {} is outside project root {}"
  NotCanonical,           // "path {} is not a canonical project-relative path"
  NotUtf8,                // "path {} is not valid UTF-8"
  InvalidSerializedPath,  // "invalid serialized project-relative path {}"
};

// The portable name of `path` below `project_root`: its components after the root joined
// with "/". The prefix is removed component by component, without touching the file system
// and without resolving "." or "..". Fails when `path` does not start with the root, when a
// remaining component is not a plain name (`NotCanonical`) or not UTF-8 (on Windows: holds an
// unpaired surrogate), and when nothing is left (`InvalidSerializedPath` with the empty text).
// Messages show the paths in quoted form.
Result<std::string, ProjectPathError> make_project_relative_path(
    const std::filesystem::path& path, const std::filesystem::path& project_root);

// True when `text` has the serialized form of a project-relative path: non-empty, no leading
// or trailing "/", no backslash or NUL, no drive-like "X:" start, and no empty, "." or ".."
// segment.
bool is_serialized_project_path(std::string_view text);

// The message of a project-relative path error.
std::string format_project_path_error(const Error<ProjectPathError>& error);

}  // namespace tawn::engine
