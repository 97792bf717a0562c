#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tawn::engine {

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

// Lower ranks are shown first.
int explain_reason_rank(ExplainReason reason);

// "explicit-file", "explicit-directory", "discovered", "outside-scan-roots", "tawn-exclude",
// "ignore-file", "hidden", "unsupported-source-type", "symlink-directory", "symlink-traversal".
std::string_view serialize_explain_reason(ExplainReason reason);
// "file", "directory".
std::string_view entry_kind_name(EntryKind kind);
// "include", "exclude".
std::string_view path_decision_name(PathDecision decision);

}  // namespace tawn::engine
