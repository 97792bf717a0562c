#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/discovery.h"
#include "config/settings.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace tawn::config {

// What a path is; a symbolic link has the kind of what it points to.
enum class EntryKind : std::uint8_t { File = 0, Directory = 1 };

enum class PathDecision : std::uint8_t { Include = 0, Exclude = 1 };

// Why discovery would or would not take a path. The values are fixed codes; their order of
// display is their rank (explain_reason_rank), not their value.
enum class ExplainReason : std::uint8_t {
  ExplicitFile = 0,
  ExplicitDirectory = 1,
  Discovered = 2,
  OutsideScanRoots = 3,
  TawnExclude = 4,
  IgnoreFile = 5,
  Hidden = 6,
  UnsupportedSourceType = 7,
  SymlinkDirectory = 8,
  SymlinkTraversal = 9,
};

// How discovery would treat one path, and every reason why.
struct PathExplanation {
  std::string path;  // project-relative, else the absolute path's text
  EntryKind kind = EntryKind::File;
  bool symlink = false;
  bool is_explicit = false;  // the target is a scan root given on the command line
  PathDecision decision = PathDecision::Include;
  std::vector<ExplainReason> reasons;  // never empty, each once, in rank order
  friend bool operator==(const PathExplanation&, const PathExplanation&) = default;
};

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
// locates the global excludes file.
ExplainResult<bool> evaluate_ignore_rules(const std::filesystem::path& walk_root,
                                          const std::filesystem::path& target,
                                          bool target_is_dir,
                                          bool hidden,
                                          IgnoreFiles ignore_files,
                                          const UserDirectories& user);

// What the explanation is computed from: the resolved settings and project root, whether
// ignore files are used, whether scan paths were given (else the roots are just "."), and
// where the user's git configuration lives.
struct ExplainInputs {
  const Settings* settings = nullptr;
  std::filesystem::path project_root;
  IgnoreFiles ignore_files = IgnoreFiles::Use;
  bool scan_paths_given = false;
  UserDirectories user;
};

// Inspects `target` (a file or directory), then `roots`, and decides as discovery would.
ExplainResult<PathExplanation> explain_path(const std::filesystem::path& target,
                                            const std::vector<std::filesystem::path>& roots,
                                            const ExplainInputs& inputs);

// Lower ranks are shown first.
int explain_reason_rank(ExplainReason reason);

// "explicit-file", "explicit-directory", "discovered", "outside-scan-roots", "tawn-exclude",
// "ignore-file", "hidden", "unsupported-source-type", "symlink-directory", "symlink-traversal".
std::string_view serialize_explain_reason(ExplainReason reason);
// "file", "directory".
std::string_view entry_kind_name(EntryKind kind);
// "include", "exclude".
std::string_view path_decision_name(PathDecision decision);

// The seven-line text form, each line ending with a newline.
std::string render_path_explanation_text(const PathExplanation& explanation);

}  // namespace tawn::config
