#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/discovery.h"
#include "config/settings.h"
#include "engine/path_explanation.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace tawn::config {

// The failures of an explanation; the message is the whole text. Paths are shown as they are
// (plain display form), except inside the discovery and walker texts that are passed on.
enum class ExplainError : std::uint8_t {
  ResolvePath,               // "failed to resolve path {}: {}"
  MissingInput,              // "input path does not exist: {}"
  InspectFailed,             // "failed to inspect path {}: {}"
  NotFileOrDirectory,        // "path is neither a file nor directory: {}"
  ExcludesFailed,            // "failed to evaluate Tawn excludes: {}"
  IgnoreFilesFailed,         // "failed to evaluate ignore files: {}"
  RootDoesNotContainTarget,  // "targeted discovery root does not contain target"
  MatcherCannotNormalize,    // "targeted discovery matcher could not normalize a contained path"
  MatcherWithoutReason,      // "targeted discovery matcher excluded a path without a supported
                             // reason"
};

template <class T>
using ExplainResult = Result<T, ExplainError>;

// True for the failures that mean a broken invariant rather than a problem of the tree.
bool is_internal_explain_error(ExplainError error);

enum class InspectedKind : std::uint8_t { File, Directory, Other };

// One inspected path: absolute, with "." and ".." resolved and no link followed.
struct InspectedPath {
  std::filesystem::path absolute;
  bool symlink = false;
  InspectedKind kind = InspectedKind::Other;  // of the link's target for a link
};

enum class RequireFileOrDirectory : std::uint8_t { No, Yes };

// `path` joined to the current directory with "." and ".." resolved on the text, without a
// trailing separator; no link is resolved.
ExplainResult<std::filesystem::path> make_absolute_lexically(const std::filesystem::path& path);

// The error of a failed metadata read of `path`: MissingInput for "not found", else
// InspectFailed with the system text.
Error<ExplainError> map_inspect_error(const std::filesystem::path& path, platform::OsError error);

// Makes `path` absolute and reads its metadata (and its target's, for a link). Fails with
// NotFileOrDirectory for something else when `require` is Yes.
ExplainResult<InspectedPath> inspect_target(const std::filesystem::path& path,
                                            RequireFileOrDirectory require);

// inspect_target over `roots` in order, stopping at the first error.
ExplainResult<std::vector<InspectedPath>> inspect_explicit_roots(
    const std::vector<std::filesystem::path>& roots);

// The directory roots that are `target` or lie above it, in root order (repeats kept).
std::vector<InspectedPath> collect_containing_roots(const std::vector<InspectedPath>& roots,
                                                    const std::filesystem::path& target);

// `target` relative to `walk_root` ("/"-joined, "" for the root itself), both made absolute
// with "." and ".." resolved; none when it does not lie below the root.
std::optional<std::string> relative_to_walk_root(const std::filesystem::path& target,
                                                 const std::filesystem::path& walk_root);

// Whether a walk from `walk_root` configured as discovery configures it would skip `target`
// by the hidden rule (`hidden` true lets hidden entries through) or by ignore files; `user`
// locates the global excludes file. The ignore and git files read are appended to `reads`
// when it is given.
ExplainResult<bool> evaluate_ignore_rules(const std::filesystem::path& walk_root,
                                          const std::filesystem::path& target,
                                          bool target_is_dir,
                                          bool hidden,
                                          IgnoreFiles ignore_files,
                                          const UserDirectories& user,
                                          WalkReads* reads = nullptr);

// What the explanation is computed from: the resolved settings and project root, whether
// ignore files are used, whether scan paths were given (else the roots are just "."), and
// where the user's git configuration lives; `reads`, when given, collects the ignore and git
// files that the questions read.
struct ExplainInputs {
  const Settings* settings = nullptr;
  std::filesystem::path project_root;
  IgnoreFiles ignore_files = IgnoreFiles::Use;
  bool scan_paths_given = false;
  UserDirectories user;
  WalkReads* reads = nullptr;
};

// Inspects `target` (a file or directory), then `roots`, and decides as discovery would.
ExplainResult<engine::PathExplanation> explain_path(const std::filesystem::path& target,
                                                    const std::vector<std::filesystem::path>& roots,
                                                    const ExplainInputs& inputs);

// Whether a scan of `roots` would select `path` as a source: discovery's decision for that one
// entry, made as explain_path makes it, so no folder is listed. Nothing at `path`, an entry
// that cannot be inspected, or a directory, is never selected; a link is judged as the link it
// is. Fails where the decision does (an ignore file that cannot be read on the way).
ExplainResult<bool> would_scan_select(const std::filesystem::path& path,
                                      const std::vector<std::filesystem::path>& roots,
                                      const ExplainInputs& inputs);

}  // namespace tawn::config
