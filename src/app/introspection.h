#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "util/json_writer.h"
#include "util/result.h"

namespace tawn::app {

// The fixed capabilities document of this build (formats, features, schema versions),
// pretty-printed without a final newline; fails only through the JSON writer.
Result<std::string, util::JsonErrorCode> render_capabilities_json();

// Whether --no-config was given: the configuration display tells "disabled" only from it.
enum class NoConfig { No, Yes };

// The configuration display as a JSON object with keys sorted at every level, without a final
// newline. `active_baseline` is the path the run would compare with, if any.
Result<std::string, util::JsonErrorCode> render_config_json(
    const config::ResolvedConfiguration& configuration,
    NoConfig no_config,
    const std::optional<std::filesystem::path>& active_baseline);

// The configuration display as lines of "Name: value", each ending with a newline.
std::string render_config_text(const config::ResolvedConfiguration& configuration,
                               NoConfig no_config,
                               const std::optional<std::filesystem::path>& active_baseline);

// The listed text of one discovered file: its project-relative path, else its plain path text
// (invalid UTF-8 replaced by U+FFFD).
std::string to_listed_path(const std::filesystem::path& file,
                           const std::filesystem::path& project_root);

// The listed texts of `files`, in their order.
std::vector<std::string> collect_listed_paths(const std::vector<std::filesystem::path>& files,
                                              const std::filesystem::path& project_root);

// The file list of --list-files: the listed texts sorted bytewise (not in path order).
std::vector<std::string> collect_listed_files(const std::vector<std::filesystem::path>& files,
                                              const std::filesystem::path& project_root);

// The file list as a JSON array of strings ("[]" when empty), without a final newline.
Result<std::string, util::JsonErrorCode> render_file_list_json(
    const std::vector<std::string>& files);

// One line per file, each ending with a newline; the empty text for an empty list.
std::string render_file_list_text(const std::vector<std::string>& files);

}  // namespace tawn::app
