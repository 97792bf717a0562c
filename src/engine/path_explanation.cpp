/*
 * Gives each path-explanation reason a display rank and a fixed text code, and gives text names to
 * entry kinds and decisions. The rank orders an explanation's reasons for display, while the
 * strings are what output shows for the enum values.
 */
#include "engine/path_explanation.h"

namespace tawn::engine {

// Seven tiers: exclusion causes come first, in the order listed, and the three inclusion reasons
// share the last tier. The two symlink reasons share rank 1 and the three inclusion reasons share
// rank 6, so sorting by rank alone does not order either pair against each other.
int explain_reason_rank(ExplainReason reason) {
  switch (reason) {
    case ExplainReason::OutsideScanRoots:
      return 0;
    case ExplainReason::SymlinkDirectory:
    case ExplainReason::SymlinkTraversal:
      return 1;
    case ExplainReason::TawnExclude:
      return 2;
    case ExplainReason::Hidden:
      return 3;
    case ExplainReason::IgnoreFile:
      return 4;
    case ExplainReason::UnsupportedSourceType:
      return 5;
    case ExplainReason::ExplicitFile:
    case ExplainReason::ExplicitDirectory:
    case ExplainReason::Discovered:
      return 6;
  }
  // Reached only for a value outside the enumerators, such as a code cast from a number; it joins
  // the inclusion tier.
  return 6;
}

std::string_view serialize_explain_reason(ExplainReason reason) {
  switch (reason) {
    case ExplainReason::ExplicitFile:
      return "explicit-file";
    case ExplainReason::ExplicitDirectory:
      return "explicit-directory";
    case ExplainReason::Discovered:
      return "discovered";
    case ExplainReason::OutsideScanRoots:
      return "outside-scan-roots";
    case ExplainReason::TawnExclude:
      return "tawn-exclude";
    case ExplainReason::IgnoreFile:
      return "ignore-file";
    case ExplainReason::Hidden:
      return "hidden";
    case ExplainReason::UnsupportedSourceType:
      return "unsupported-source-type";
    case ExplainReason::SymlinkDirectory:
      return "symlink-directory";
    case ExplainReason::SymlinkTraversal:
      return "symlink-traversal";
  }
  // Same fallback for a value outside the enumerators.
  return "discovered";
}

std::string_view entry_kind_name(EntryKind kind) {
  // Any value other than Directory reads as "file".
  return kind == EntryKind::Directory ? "directory" : "file";
}

std::string_view path_decision_name(PathDecision decision) {
  // Any value other than Exclude reads as "include".
  return decision == PathDecision::Exclude ? "exclude" : "include";
}

}  // namespace tawn::engine
