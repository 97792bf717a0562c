#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/prepared_file.h"

namespace tawn::config {

// Where the configuration is looked for, from the command line.
struct ConfigLookup {
  std::optional<std::filesystem::path> config;        // --config as written
  std::optional<std::filesystem::path> project_root;  // --project-root as written
  bool no_config = false;
};

// The command-line settings layer: each member is present only when its option was given.
struct CliOverrides {
  std::optional<std::uint32_t> min_lines;
  std::optional<bool> ignore_comments;
  std::optional<bool> ignore_docstrings;
  std::optional<bool> ignore_imports;
  std::optional<bool> ignore_signatures;
  std::optional<bool> same_file;
  std::optional<bool> hidden;
  std::optional<std::vector<std::string>> exclude;
};

// The resolved settings, with the built-in defaults.
struct Settings {
  std::uint32_t min_lines = 4;
  bool ignore_comments = true;
  bool ignore_docstrings = true;
  bool ignore_imports = true;
  bool ignore_signatures = true;
  bool same_file = true;
  bool hidden = false;
  std::vector<std::string> exclude;
  std::optional<std::filesystem::path> baseline;  // absolute after resolution

  engine::NormalizationOptions normalization_options() const {
    return {ignore_comments, ignore_docstrings, ignore_imports, ignore_signatures};
  }
};

// Absent, or the pyproject.toml whose document was read.
using ConfigSource = std::optional<std::filesystem::path>;

struct ResolvedConfiguration {
  Settings settings;
  std::filesystem::path project_root;  // absolute
  ConfigSource config_source;
};

// The settings of a run as the reports echo them.
struct AnalysisSettings {
  std::uint32_t min_lines = 4;
  bool ignore_comments = true;
  bool ignore_docstrings = true;
  bool ignore_imports = true;
  bool ignore_signatures = true;
  bool same_file = true;
  bool hidden = false;
  std::vector<std::string> exclude;
  bool baseline_enabled = false;
  std::vector<std::string> focus;
  std::optional<std::string> virtual_source;
  bool keep_going = false;
};

}  // namespace tawn::config
