#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "config/git_config.h"
#include "util/result.h"

namespace tawn::config {

// How one walk is filtered. Symbolic links are never followed: a link is yielded as such and
// never descended into.
struct WalkConfig {
  std::filesystem::path root;
  bool skip_hidden = true;     // drop hidden entries: a name starting with ".", or the system's
                               // hidden attribute
  bool dot_ignore = true;      // ".ignore" files of each directory
  bool parent_ignores = true;  // ignore files of the root's parent directories
  bool git_ignore = true;      // ".gitignore" files
  bool git_exclude = true;     // the repository's "info/exclude"
  bool git_global = true;      // core.excludesFile, else git/ignore under the user's config dir
  bool require_git = true;     // git sources count only inside a repository
  UserDirectories user;        // where git_global looks; empty reads no user file
};

enum class EntryType : std::uint8_t { File, Directory, Symlink, Other };

// One entry below the root. `path` is the root as given joined with `relative`; both views live
// only during the call they are passed to.
struct WalkEntry {
  std::string_view path;
  std::string_view relative;  // from the root, "/"-separated
  std::string_view name;
  EntryType type;
  std::size_t depth;  // 1 for the root's own entries
  // The entry's path by the system's own names, when `path` cannot spell them (on Windows, a
  // name on the way with an unpaired surrogate, which `path` shows as U+FFFD); else null.
  const std::filesystem::path* native_path = nullptr;
};

// The path by which the entry is opened: `native_path` when set, else `path`.
std::filesystem::path entry_path(const WalkEntry& entry);

enum class WalkError : std::uint8_t {
  Io,          // "{path}: {system error}", a directory or ignore file could not be read
  IgnoreFile,  // "{path}: line {n}: {pattern error}"
};

// The files besides the walked entries that a walk read, in the order read: the ignore files
// (".ignore", ".gitignore", "info/exclude", the global excludes file) and the git files that
// locate them (a ".git" file, "commondir", the user's git configuration). A file that is missing
// or could not be read is not listed.
struct WalkReads {
  std::vector<std::filesystem::path> ignore_files;
  std::vector<std::filesystem::path> git_files;
};

// Asked for every entry that the hidden rule and the ignore files let through; false drops the
// entry, and a dropped directory is not descended into.
using EntryFilter = std::function<bool(const WalkEntry&)>;
using EntryVisitor = std::function<void(const WalkEntry&)>;

// Walks `config.root` depth first (the root itself is not yielded), passing each kept entry to
// `visit`. The first error ends the walk: a directory that cannot be listed, or a faulty ignore
// file of the root's parents. The root's own ignore files, those below it and the global
// excludes file never fail the walk: a refused line, or a file that cannot be read, only loses
// its own patterns. Returns the files the walk read besides its entries.
Result<WalkReads, WalkError> walk_tree(const WalkConfig& config,
                                       const EntryFilter& filter,
                                       const EntryVisitor& visit);

// Why a walk would not reach a path.
enum class SkipReason : std::uint8_t { None, Hidden, IgnoreFile };

// Whether a walk from `config.root` would skip `relative` (a "/"-separated path below the root,
// tested as a directory when `is_dir`): the path and every directory on the way are judged as
// the walk would judge them, reading only the ignore files on that way, and failing exactly
// where the walk would (a faulty ignore file of the root's parents). The first reason met from
// the root down is returned. The ignore and git files read on the way are appended to `reads`
// when it is given.
Result<SkipReason, WalkError> would_walk_skip(const WalkConfig& config,
                                              std::string_view relative,
                                              bool is_dir,
                                              WalkReads* reads = nullptr);

}  // namespace tawn::config
