#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/errors.h"
#include "config/settings.h"

namespace tawn::app {

// The --stdin-path source: its absolute path, its project-relative name and its text.
struct VirtualSource {
  std::filesystem::path path;
  std::string display_path;
  std::string text;
};

// One input of a run; only the virtual source carries its text.
struct SourceInput {
  std::filesystem::path path;
  std::optional<std::string> text;
};

// The virtual source of `stdin_path` (absolute, or taken under `project_root`) holding a copy
// of `stdin_text`, or none without --stdin-path. Fails when the path and the text do not come
// together, when the path has no project-relative form, is not a .py or .pyi file, or is
// excluded by the configured patterns (ignore files and the hidden rule do not apply).
AppResult<std::optional<VirtualSource>> resolve_virtual_source(
    const std::optional<std::filesystem::path>& stdin_path,
    const std::optional<std::string>& stdin_text,
    const config::ResolvedConfiguration& configuration,
    const std::filesystem::path& project_root);

// Whether a discovered file is the virtual source: path equality, component by component, with
// no canonicalisation or case folding. Without a virtual source nothing is.
bool is_virtual_path(const std::filesystem::path& path,
                     const std::optional<std::filesystem::path>& virtual_path);

// The discovered files not equal (component by component) to `virtual_path`, without text, in
// discovery order.
std::vector<SourceInput> skip_shadowed_inputs(
    std::vector<std::filesystem::path> discovered,
    const std::optional<std::filesystem::path>& virtual_path);

// The inputs of a run in path order: the discovered files, with the virtual source taking
// the place of a file of the same path.
std::vector<SourceInput> build_source_inputs(std::vector<std::filesystem::path> discovered,
                                             std::optional<VirtualSource> virtual_source);

}  // namespace tawn::app
