#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis_settings.h"

namespace tawn::config {

// Where the configuration is looked for, from the command line.
struct ConfigLookup {
  std::optional<std::filesystem::path> config;        // --config as written
  std::optional<std::filesystem::path> project_root;  // --project-root as written
  bool no_config = false;
};

// One layer of detection settings (the `[tool.tawn]` table or the command line): a member is
// present only when the layer sets it.
struct DetectionOverrides {
  std::optional<std::uint32_t> min_lines;
  std::optional<bool> ignore_comments;
  std::optional<bool> ignore_docstrings;
  std::optional<bool> ignore_imports;
  std::optional<bool> ignore_signatures;
  std::optional<bool> same_file;
  std::optional<bool> hidden;
  std::optional<std::vector<std::string>> exclude;
};

// Sets each member of `settings` that `overrides` holds.
void apply_overrides(engine::DetectionSettings& settings, const DetectionOverrides& overrides);

// The resolved settings: the detection settings and the baseline file.
struct Settings : engine::DetectionSettings {
  std::optional<std::filesystem::path> baseline;  // absolute after resolution
};

// Absent, or the pyproject.toml whose document was read.
using ConfigSource = std::optional<std::filesystem::path>;

struct ResolvedConfiguration {
  Settings settings;
  std::filesystem::path project_root;  // absolute
  ConfigSource config_source;
  // The pyproject.toml files read on the way to it and passed over for want of a
  // `[tool.tawn]` table, nearest first.
  std::vector<std::filesystem::path> passed_over;
};

}  // namespace tawn::config
