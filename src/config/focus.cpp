/*
 * Turns --focus values into project-relative targets and uses them to narrow duplicate groups.
 * resolve_focus_targets resolves every value through engine::make_project_relative_path, sorts and
 * deduplicates the results, then checks that each one covers at least one analysis input. Later,
 * apply_focus_filter maps the same targets onto corpus file indexes with select_focus_files and
 * keeps only the groups that touch one of those files. Every comparison goes through
 * is_under_focus_target, a prefix test on '/'-separated text, so targets and paths must share the
 * same project-relative spelling.
 */
#include "config/focus.h"

#include <algorithm>
#include <utility>

#include "engine/project_path.h"
#include "util/path_components.h"

namespace tawn::config {

Result<std::string, FocusErrorCode> resolve_focus_path(const std::filesystem::path& value,
                                                       const std::filesystem::path& project_root) {
  // operator/ keeps an absolute value whole. "." components and trailing separators are
  // insignificant to the project-relative form, so ./src and src/ name src.
  auto relative = engine::make_project_relative_path(project_root / value, project_root);
  // Any failure of the project-relative conversion becomes InvalidPath. The message names the
  // value as the user wrote it, not the joined path, and adds the conversion's own message.
  if (!relative) {
    return FocusError{FocusErrorCode::InvalidPath,
                      "invalid --focus path " + util::path_text(value) + ": " +
                          engine::format_project_path_error(relative.error())};
  }
  return std::move(relative).value();
}

Result<std::vector<std::string>, FocusErrorCode> collect_focus_targets(
    std::span<const std::filesystem::path> values, const std::filesystem::path& project_root) {
  std::vector<std::string> targets;
  targets.reserve(values.size());
  for (const std::filesystem::path& value : values) {
    // TAWN_TRY_ASSIGN leaves this function with the first failing value's error, so later values
    // are never resolved.
    TAWN_TRY_ASSIGN(std::string target, resolve_focus_path(value, project_root));
    targets.push_back(std::move(target));
  }
  return targets;
}

std::vector<std::string> collect_source_display_paths(
    std::span<const std::filesystem::path> input_paths, const std::filesystem::path& project_root) {
  std::vector<std::string> display_paths;
  display_paths.reserve(input_paths.size());
  for (const std::filesystem::path& path : input_paths) {
    // Inputs with no project-relative form are dropped silently, so they can never satisfy a
    // target.
    if (auto relative = engine::make_project_relative_path(path, project_root)) {
      display_paths.push_back(std::move(relative).value());
    }
  }
  return display_paths;
}

bool is_under_focus_target(std::string_view path, std::string_view target) {
  // The byte after the prefix must be '/', so target "src/a" covers "src/a" and "src/a/b.py" but
  // not "src/ab.py".
  return path.starts_with(target) && (path.size() == target.size() || path[target.size()] == '/');
}

Result<std::vector<std::string>, FocusErrorCode> resolve_focus_targets(
    std::span<const std::filesystem::path> values,
    std::span<const std::filesystem::path> input_paths,
    const std::filesystem::path& project_root) {
  // With no values, nothing is resolved or checked, and the empty result later makes
  // apply_focus_filter return the groups untouched.
  if (values.empty()) {
    return std::vector<std::string>{};
  }
  TAWN_TRY_ASSIGN(std::vector<std::string> targets, collect_focus_targets(values, project_root));
  // Sorting before the match check makes a NoMatch report name the bytewise smallest unmatched
  // target. Deduplicating means "src" and "./src", which resolve alike, are checked once.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  const std::vector<std::string> display_paths =
      collect_source_display_paths(input_paths, project_root);
  for (const std::string& target : targets) {
    const bool matched =
        std::any_of(display_paths.begin(), display_paths.end(), [&](const std::string& p) {
          return is_under_focus_target(p, target);
        });
    if (!matched) {
      return FocusError{FocusErrorCode::NoMatch,
                        "--focus does not match any Python source: " + target};
    }
  }
  return targets;
}

FocusFileSet select_focus_files(std::span<const engine::PreparedFile> files,
                                std::span<const std::string> targets,
                                const std::filesystem::path& project_root) {
  FocusFileSet focused;
  // Occurrences index files with 32 bits, so no file past that range can be referred to.
  const std::size_t count = std::min<std::size_t>(files.size(), UINT32_MAX);
  for (std::size_t index = 0; index < count; ++index) {
    auto relative = engine::make_project_relative_path(files[index].path, project_root);
    if (!relative) {
      continue;
    }
    const bool under = std::any_of(targets.begin(), targets.end(), [&](const std::string& t) {
      return is_under_focus_target(*relative, t);
    });
    if (under) {
      // The cast cannot truncate, because count caps index below UINT32_MAX.
      focused.insert(static_cast<std::uint32_t>(index));
    }
  }
  return focused;
}

std::vector<engine::DuplicateGroup> retain_focused_groups(
    std::vector<engine::DuplicateGroup> groups, const FocusFileSet& focused) {
  // A group survives if any one of its occurrences is in a focused file, and it keeps its
  // occurrences in unfocused files as well.
  std::erase_if(groups, [&](const engine::DuplicateGroup& group) {
    return std::none_of(group.occurrences.begin(),
                        group.occurrences.end(),
                        [&](const engine::Occurrence& o) { return focused.contains(o.file); });
  });
  return groups;
}

std::vector<engine::DuplicateGroup> apply_focus_filter(std::span<const std::string> targets,
                                                       const engine::Corpus& corpus,
                                                       std::vector<engine::DuplicateGroup> groups,
                                                       const std::filesystem::path& project_root) {
  // Returning early skips converting every corpus path when no focus was given.
  if (targets.empty()) {
    return groups;
  }
  const FocusFileSet focused = select_focus_files(corpus.files, targets, project_root);
  return retain_focused_groups(std::move(groups), focused);
}

}  // namespace tawn::config
