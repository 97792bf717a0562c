#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "platform/file_status.h"
#include "report/app_error.h"
#include "util/path_components.h"
#include "util/result.h"

// The resolution of the paths that destinations are checked against: each input's resolved
// name, and the identity of what exists, many inputs at a time.
namespace tawn::report {

// Resolved paths by their name-case key, so that two spellings of one file are one entry.
using PathSet = std::set<std::filesystem::path, util::PathLess>;

// What tells one entry from another whatever name reaches it: an existing file by its
// identity, and one that does not exist yet by its folder's identity and its final name, so
// that two names of one new file (through a bind mount, say) are one entry as well.
struct EntryKey {
  platform::FileIdentity identity;
  std::filesystem::path name;  // empty for an existing file
  friend auto operator<=>(const EntryKey&, const EntryKey&) = default;
};

// Files that a destination must not be, by name: resolved, and for one that does not exist yet
// by its folder's identity and its name, which also relates the names that resolution cannot
// (bind mounts, case-folding file systems the name-case key does not know). Existing files
// are told apart by identity, which the FileGuard holds.
struct FileSet {
  PathSet paths;
  std::set<EntryKey> new_entries;

  bool contains(const std::filesystem::path& resolved, const std::optional<EntryKey>& key) const {
    if (paths.contains(resolved)) {
      return true;
    }
    return key && !key->name.empty() && new_entries.contains(*key);
  }
  void insert(std::filesystem::path resolved, std::optional<EntryKey> key) {
    paths.insert(std::move(resolved));
    if (key && !key->name.empty()) {
      new_entries.insert(std::move(*key));
    }
  }
};

// Read files resolved: their names, and the identities of those that exist, for the guard.
struct ResolvedFiles {
  FileSet names;
  std::vector<platform::FileIdentity> identities;
};

// The key of the entry at `path`; none when neither it nor its folder exists, or when it has
// no final name to create.
std::optional<EntryKey> entry_key(const std::filesystem::path& path);

// Whether resolved paths and entry keys are kept: with no value to check against, only
// failures matter.
enum class KeepResolved : bool { No, Yes };

// Resolves every path; the error is that of the first path in order that fails. Large input
// lists are shared out in contiguous runs among a few threads.
Result<ResolvedFiles, AppErrorKind> resolve_all(std::span<const std::filesystem::path> paths,
                                                KeepResolved keep);

// The absolute path `path` stands for: canonical when it exists, else its canonical parent
// joined with its name when the parent exists, else made absolute and normalized lexically.
Result<std::filesystem::path, AppErrorKind> resolve_report_destination(
    const std::filesystem::path& path);

}  // namespace tawn::report
