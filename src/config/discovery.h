#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/gitignore.h"
#include "config/settings.h"
#include "config/walker.h"
#include "util/path_components.h"
#include "util/result.h"

namespace tawn::config {

enum class DiscoveryError : std::uint8_t {
  CurrentDirectory,       // "failed to determine current directory: {}"
  MissingInput,           // "input path does not exist: {}"
  InspectFailed,          // "failed to inspect path {}: {}"
  WalkFailed,             // "failed while discovering files: {}"
  InvalidExcludePattern,  // "invalid exclude pattern {}: {}"
  ExcludeMatcherFailed,   // "failed to build exclude matcher: {}"
};

template <class T>
using DiscoveryResult = Result<T, DiscoveryError>;

// Whether ignore files are honoured (`--no-ignore-files` gives Skip).
enum class IgnoreFiles : std::uint8_t { Skip, Use };

// The exclude patterns, rooted at the absolute project root, case-sensitive.
struct ExcludeMatcher {
  std::filesystem::path root;
  Gitignore rules;

  // The answer for `path` or, if no pattern matches it, its nearest matched parent directory;
  // None for paths not below the root.
  IgnoreMatch matched_path_or_any_parents(const std::filesystem::path& path, bool is_dir) const;
};

// The state of the per-entry filter of one walk.
struct DiscoveryFilter {
  std::filesystem::path walk_root;
  ExcludeMatcher exclude;
  std::filesystem::path project_root;
};

// `path` when absolute, else the current directory joined with it, lexically.
DiscoveryResult<std::filesystem::path> absolutize_path(const std::filesystem::path& path);

// Compiles `patterns` in order; the first refused one gives InvalidExcludePattern.
DiscoveryResult<ExcludeMatcher> build_exclude_matcher(const std::filesystem::path& project_root,
                                                      const std::vector<std::string>& patterns);

// True when the last component's extension is exactly "py" or "pyi".
bool is_python_source(const std::filesystem::path& path);

// The walk of one root as discovery configures it; `user` locates the global excludes file.
WalkConfig configure_walk_builder(const std::filesystem::path& walk_root,
                                  bool hidden,
                                  IgnoreFiles ignore_files,
                                  const UserDirectories& user);

// False drops the entry: an entry below the project root that the exclude patterns ignore.
bool filter_discovery_entry(const DiscoveryFilter& filter, const WalkEntry& entry);

// What discovery found, and what else it read to find it.
struct DiscoveredFiles {
  // Absolute, unique and in path order, each in the written form under which it was first found.
  std::vector<std::filesystem::path> sources;
  // The walks' other reads (ignore files and git files), each list unique and in path order.
  WalkReads reads;
};

// The Python sources under `roots`. Any failure ends discovery without a partial result.
DiscoveryResult<DiscoveredFiles> discover_python_files(
    const std::vector<std::filesystem::path>& roots,
    const Settings& settings,
    const std::filesystem::path& project_root,
    IgnoreFiles ignore_files,
    const UserDirectories& user);

// Whether the exclude patterns exclude `path` (a directory when it resolves to one).
DiscoveryResult<bool> is_path_excluded(const std::filesystem::path& path,
                                       const Settings& settings,
                                       const std::filesystem::path& project_root);

inline const std::string& format_discovery_error(const Error<DiscoveryError>& error) {
  return error.message;
}

// Discovery and its callers place paths below a root with the shared helper.
using util::relative_below;

}  // namespace tawn::config
