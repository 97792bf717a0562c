#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/corpus.h"
#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"
#include "util/result.h"

namespace tawn::config {

// Both failures are configuration errors without a path; the run wraps the message as is.
enum class FocusErrorCode : std::uint8_t {
  InvalidPath,  // "invalid --focus path {}: {}" (value as written, project-path error)
  NoMatch,      // "--focus does not match any Python source: {}" (the target)
};
using FocusError = Error<FocusErrorCode>;

// Corpus file indexes selected by the focus targets.
using FocusFileSet = std::unordered_set<std::uint32_t>;

// One --focus value as a target: a relative value is joined onto `project_root` (never onto
// the current directory), an absolute one taken as it is, then put into project-relative form
// without touching the file system. "src", "./src" and "src/" all give "src".
Result<std::string, FocusErrorCode> resolve_focus_path(const std::filesystem::path& value,
                                                       const std::filesystem::path& project_root);

// resolve_focus_path over `values` in order; the first failure is returned.
Result<std::vector<std::string>, FocusErrorCode> collect_focus_targets(
    std::span<const std::filesystem::path> values, const std::filesystem::path& project_root);

// The project-relative forms of `input_paths` that have one, in input order.
std::vector<std::string> collect_source_display_paths(
    std::span<const std::filesystem::path> input_paths, const std::filesystem::path& project_root);

// True when `path` equals `target` or lies below it ("pkg" covers "pkg/a.py", not "pkg2/a.py").
bool is_under_focus_target(std::string_view path, std::string_view target);

// The --focus targets of a run, sorted bytewise without duplicates; empty without values
// (then nothing is checked). `input_paths` are the analysis inputs (discovered files and the
// virtual source). Fails on the first value that cannot be resolved, in command-line order,
// then on the smallest target that no input lies under.
Result<std::vector<std::string>, FocusErrorCode> resolve_focus_targets(
    std::span<const std::filesystem::path> values,
    std::span<const std::filesystem::path> input_paths,
    const std::filesystem::path& project_root);

// The indexes (in corpus order) of the files whose project-relative path lies under a target;
// files without that form are never selected.
FocusFileSet select_focus_files(std::span<const engine::PreparedFile> files,
                                std::span<const std::string> targets,
                                const std::filesystem::path& project_root);

// The groups with at least one occurrence in `focused`, whole and in their order.
std::vector<engine::DuplicateGroup> retain_focused_groups(
    std::vector<engine::DuplicateGroup> groups, const FocusFileSet& focused);

// The groups to report under `targets`: unchanged without targets, else the focused ones.
std::vector<engine::DuplicateGroup> apply_focus_filter(std::span<const std::string> targets,
                                                       const engine::Corpus& corpus,
                                                       std::vector<engine::DuplicateGroup> groups,
                                                       const std::filesystem::path& project_root);

}  // namespace tawn::config
