#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/pyproject.h"
#include "config/settings.h"
#include "util/result.h"

namespace tawn::config {

// Why a resolution failed; paths in the messages are in quoted form.
enum class ConfigError : std::uint8_t {
  CurrentDirectory,   // "failed to determine current directory: {error}"
  SearchPathMissing,  // "configuration search path does not exist: {path}"
  ConfigAndNoConfig,  // "explicit configuration and no-config mode cannot be combined"
  ConfigMissing,      // "configuration file does not exist: {path}"
  ConfigNotFile,      // "configuration path is not a regular file: {path}"
  ConfigMisnamed,     // "configuration file must be named pyproject.toml: {path}"
  RootMissing,        // "project root does not exist: {path}"
  RootNotDirectory,   // "project root is not a directory: {path}"
  ConfigOutsideRoot,  // "configuration {config} is outside explicit project root {root}"
  ReadFailed,         // "failed to read configuration {path}: {error}"
  ParseFailed,        // "failed to parse configuration {path}: {reader message}"
  MinLinesZero,       // "min-lines must be at least 1"
};

template <class T>
using ConfigResult = Result<T, ConfigError>;

// Decides the project root, reads at most one pyproject.toml and merges defaults, its
// `[tool.tawn]` table and `overrides`. `search_path` is where the upward search starts (its
// directory when it is a file). The root and source are canonical for --config and
// --project-root and lexically absolute when found by the search.
ConfigResult<ResolvedConfiguration> resolve_configuration(const std::filesystem::path& search_path,
                                                          const DetectionOverrides& overrides,
                                                          const ConfigLookup& lookup);

// The message of `error`.
inline const std::string& format_config_error(const Error<ConfigError>& error) {
  return error.message;
}

// The settings as the reports echo them.
engine::AnalysisSettings build_analysis_settings(const Settings& settings,
                                                 bool baseline_enabled,
                                                 std::vector<std::string> focus,
                                                 std::optional<std::string> virtual_source,
                                                 bool keep_going);

// The steps of the resolution, offered for their callers' tests and for reuse.

// The first pyproject.toml with a `[tool.tawn]` table from `start_directory` up to the file
// system root (as candidate path and table), or none; the files read on the way without such
// a table are appended to `passed_over`, nearest first.
struct DiscoveredPyProject {
  std::filesystem::path path;
  TawnConfig table;
};
ConfigResult<std::optional<DiscoveredPyProject>> discover_pyproject(
    const std::filesystem::path& start_directory, std::vector<std::filesystem::path>& passed_over);

// Reads and parses one file; a missing file yields none.
ConfigResult<std::optional<PyProject>> load_discovered_pyproject(const std::filesystem::path& path);
// As above, but a missing file is a read failure.
ConfigResult<PyProject> load_explicit_pyproject(const std::filesystem::path& path);

// Lays the table (its detection settings and baseline) over `settings`.
void apply_file_settings(Settings& settings, const TawnConfig& table);
// A relative baseline is joined onto `project_root`.
void resolve_baseline_setting(Settings& settings, const std::filesystem::path& project_root);

// The path without its last component, on the text alone: "." components are skipped and a
// ".." cancels the component before it, so only the text before the remaining components is
// kept ("/a/./b" gives "/a/.", "/a/b/.." gives "/"); none for a root, an empty path or a path
// that names a root.
std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path);

}  // namespace tawn::config
