/*
 * Explains why a scan would or would not select a path, and answers the plain yes-or-no form of
 * that question. The target and the roots are made absolute lexically and inspected without
 * following links. decide then picks the case: a target equal to a root is judged as that root,
 * one under no directory root lies outside the scan, and otherwise each containing root is asked
 * in turn for its reasons. For one root, a symbolic link on the way ends the search at once.
 * Otherwise the Tawn excludes are replayed entry by entry down the path, the walker's hidden and
 * ignore rules are asked, and a non-Python file is flagged. The reasons are merged and ordered by
 * explain_reason_rank.
 */
#include "config/path_explanation.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/project_path.h"
#include "platform/file_status.h"
#include "platform/os_error.h"
#include "util/path_components.h"
#include "util/unicode.h"

namespace tawn::config {

namespace fs = std::filesystem;

using engine::EntryKind;
using engine::ExplainReason;
using engine::PathDecision;
using engine::PathExplanation;

namespace {

using Failure = Error<ExplainError>;

// The project-relative form is preferred. A path outside the project root is shown as its absolute
// text, converted lossily to UTF-8.
std::string display_text(const fs::path& absolute, const fs::path& project_root) {
  auto relative = engine::make_project_relative_path(absolute, project_root);
  if (relative) {
    return std::move(relative).value();
  }
  return util::to_lossy_utf8(util::path_text(absolute));
}

Failure inspect_failure(const fs::path& path, platform::OsError error) {
  return Failure{
      ExplainError::InspectFailed,
      "failed to inspect path " + util::path_text(path) + ": " + platform::os_error_text(error)};
}

Failure resolve_failure(const fs::path& path, std::string_view detail) {
  return Failure{ExplainError::ResolvePath,
                 "failed to resolve path " + util::path_text(path) + ": " + std::string(detail)};
}

struct LinkState {
  bool is_link = false;
};

// Uses link_status, which looks at the entry itself rather than at a link's target. A missing
// entry becomes MissingInput through map_inspect_error.
ExplainResult<LinkState> read_link_state(const fs::path& path) {
  auto info = platform::link_status(path);
  if (!info) {
    return map_inspect_error(path, info.error());
  }
  return LinkState{info->type == platform::FileType::Symlink};
}

struct Verdict {
  std::vector<ExplainReason> reasons;
  PathDecision decision = PathDecision::Include;
  bool is_explicit = false;
};

Verdict include(ExplainReason reason, bool is_explicit) {
  return {{reason}, PathDecision::Include, is_explicit};
}

// The sort is stable, so reasons of equal rank keep the order in which they were added.
void sort_by_rank(std::vector<ExplainReason>& reasons) {
  std::stable_sort(reasons.begin(), reasons.end(), [](ExplainReason a, ExplainReason b) {
    return explain_reason_rank(a) < explain_reason_rank(b);
  });
}

// Adds tawn-exclude when the exclude patterns match `target`.
ExplainResult<void> add_pattern_exclusion(const fs::path& target,
                                          const ExplainInputs& inputs,
                                          std::vector<ExplainReason>& reasons) {
  auto excluded = is_path_excluded(target, *inputs.settings, inputs.project_root);
  if (!excluded) {
    return Failure{ExplainError::ExcludesFailed,
                   "failed to evaluate Tawn excludes: " + excluded.error().message};
  }
  if (*excluded) {
    reasons.push_back(ExplainReason::TawnExclude);
  }
  return {};
}

// Adds tawn-exclude when the walk of `root` would drop the target or a directory on the way
// down to it: an excluded directory is not descended into, so no negated pattern below it can
// bring the target back.
ExplainResult<void> add_walk_exclusion(const fs::path& root,
                                       const InspectedPath& target,
                                       const ExplainInputs& inputs,
                                       std::vector<ExplainReason>& reasons) {
  auto matcher = build_exclude_matcher(inputs.project_root, inputs.settings->exclude);
  if (!matcher) {
    return Failure{ExplainError::ExcludesFailed,
                   "failed to evaluate Tawn excludes: " + matcher.error().message};
  }
  const DiscoveryFilter filter{root, std::move(matcher).value(), inputs.project_root};
  const auto relative = relative_to_walk_root(target.absolute, root);
  if (!relative) {
    return Failure{ExplainError::RootDoesNotContainTarget,
                   "targeted discovery root does not contain target"};
  }
  // Replays the walk's descent: for root /p and target /p/a/b.py, the filter sees "a" as a
  // directory at depth 1, then "a/b.py" as a file at depth 2. Only the last entry takes its type
  // from the target.
  const std::vector<util::PathComponent> names = util::split_path_components(*relative);
  fs::path current = root;
  std::string walked;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name(names[i].text);
    current /= util::path_from_text(name);
    walked = walked.empty() ? name : walked + "/" + name;
    const bool is_dir = i + 1 < names.size() || target.kind == InspectedKind::Directory;
    const auto& current_text = util::path_text(current);
    // The entry's name is the tail of `walked`: the last component's bytes.
    const WalkEntry entry{current_text,
                          walked,
                          std::string_view(walked).substr(walked.size() - name.size()),
                          is_dir ? EntryType::Directory : EntryType::File,
                          i + 1,
                          nullptr};
    // The first rejected entry settles the matter, because the walk never reaches anything under
    // it; one reason is enough.
    if (!filter_discovery_entry(filter, entry)) {
      reasons.push_back(ExplainReason::TawnExclude);
      break;
    }
  }
  return {};
}

// A target that is itself one of the roots: a directory root is taken whole (its patterns are
// not consulted), a file root passes the same tests as an explicit file in discovery.
ExplainResult<Verdict> decide_root_target(const InspectedPath& target,
                                          const ExplainInputs& inputs) {
  // A root's explicitness comes only from whether scan paths were given, and the verdict carries
  // it even when it excludes.
  const bool is_explicit = inputs.scan_paths_given;
  // A directory root is refused only when it is itself a symbolic link; otherwise it is included
  // and no exclude pattern is consulted.
  if (target.kind == InspectedKind::Directory) {
    if (target.symlink) {
      return Verdict{{ExplainReason::SymlinkDirectory}, PathDecision::Exclude, is_explicit};
    }
    return include(is_explicit ? ExplainReason::ExplicitDirectory : ExplainReason::Discovered,
                   is_explicit);
  }
  std::vector<ExplainReason> reasons;
  // A file root gathers both checks before deciding, so a Tawn exclusion and an unsupported type
  // can be reported together.
  TAWN_TRY(add_pattern_exclusion(target.absolute, inputs, reasons));
  if (!is_python_source(target.absolute)) {
    reasons.push_back(ExplainReason::UnsupportedSourceType);
  }
  if (!reasons.empty()) {
    return Verdict{std::move(reasons), PathDecision::Exclude, is_explicit};
  }
  return include(is_explicit ? ExplainReason::ExplicitFile : ExplainReason::Discovered,
                 is_explicit);
}

// The first symbolic link on the way from `root` (exclusive) down to `target` (inclusive).
ExplainResult<std::optional<ExplainReason>> find_link_on_the_way(const fs::path& root,
                                                                 const InspectedPath& target) {
  const auto relative = relative_to_walk_root(target.absolute, root);
  if (!relative) {
    return Failure{ExplainError::RootDoesNotContainTarget,
                   "targeted discovery root does not contain target"};
  }
  fs::path current = root;
  // Each component is examined without following links, and only the first link found is reported.
  // A component that cannot be inspected fails the whole explanation.
  for (const util::PathComponent& component : util::split_path_components(*relative)) {
    current /= util::path_from_text(component.text);
    TAWN_TRY_ASSIGN(auto state, read_link_state(current));
    if (state.is_link) {
      const bool is_target = util::paths_equal(current, target.absolute);
      // Only a directory target that is itself a link gets SymlinkDirectory. A linked file target,
      // or a link above the target, counts as traversal.
      if (is_target && target.kind == InspectedKind::Directory) {
        return std::optional(ExplainReason::SymlinkDirectory);
      }
      return std::optional(ExplainReason::SymlinkTraversal);
    }
  }
  return std::optional<ExplainReason>();
}

// The hidden rule and the ignore files, asked separately once the walk says it would skip.
ExplainResult<void> add_skip_reasons(const fs::path& root,
                                     const InspectedPath& target,
                                     const ExplainInputs& inputs,
                                     std::vector<ExplainReason>& reasons) {
  const bool is_dir = target.kind == InspectedKind::Directory;
  const bool hidden = inputs.settings->hidden;
  // The first call asks the walk's own question, with the configured hidden and ignore-file
  // settings. If the walk would not skip, no reason is added.
  TAWN_TRY_ASSIGN(
      auto skipped,
      evaluate_ignore_rules(
          root, target.absolute, is_dir, hidden, inputs.ignore_files, inputs.user, inputs.reads));
  if (!skipped) {
    return {};
  }
  // With ignore files turned off, any skip that remains comes from the hidden rule.
  TAWN_TRY_ASSIGN(
      auto by_hidden,
      evaluate_ignore_rules(
          root, target.absolute, is_dir, hidden, IgnoreFiles::Skip, inputs.user, inputs.reads));
  bool by_ignore_file = false;
  if (inputs.ignore_files == IgnoreFiles::Use) {
    // This call passes true for `hidden` instead of the setting, so that the answer is about the
    // ignore files. Both this answer and the hidden one may hold, which gives two reasons.
    TAWN_TRY_ASSIGN(
        auto answer,
        evaluate_ignore_rules(
            root, target.absolute, is_dir, true, IgnoreFiles::Use, inputs.user, inputs.reads));
    by_ignore_file = answer;
  }
  // The full question skipped the path, but neither separate question did. This disagreement is
  // reported as an internal error rather than as an empty list of reasons.
  if (!by_hidden && !by_ignore_file) {
    return Failure{ExplainError::MatcherWithoutReason,
                   "targeted discovery matcher excluded a path without a supported reason"};
  }
  if (by_hidden) {
    reasons.push_back(ExplainReason::Hidden);
  }
  if (by_ignore_file) {
    reasons.push_back(ExplainReason::IgnoreFile);
  }
  return {};
}

// Why a walk of `root` would not yield `target`; empty when it would.
ExplainResult<std::vector<ExplainReason>> reasons_for_root(const InspectedPath& root,
                                                           const InspectedPath& target,
                                                           const ExplainInputs& inputs) {
  TAWN_TRY_ASSIGN(auto root_state, read_link_state(root.absolute));
  // A root that is itself a link yields only SymlinkTraversal, and nothing under it is examined.
  if (root_state.is_link) {
    return std::vector{ExplainReason::SymlinkTraversal};
  }
  TAWN_TRY_ASSIGN(auto link, find_link_on_the_way(root.absolute, target));
  // A link on the way is the only reason given; the excludes and the ignore rules are not asked.
  if (link) {
    return std::vector{*link};
  }
  std::vector<ExplainReason> reasons;
  TAWN_TRY(add_walk_exclusion(root.absolute, target, inputs, reasons));
  TAWN_TRY(add_skip_reasons(root.absolute, target, inputs, reasons));
  // A directory is never flagged as an unsupported type; any non-Python file under a root is.
  if (target.kind != InspectedKind::Directory && !is_python_source(target.absolute)) {
    reasons.push_back(ExplainReason::UnsupportedSourceType);
  }
  sort_by_rank(reasons);
  reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
  return reasons;
}

ExplainResult<Verdict> decide(const InspectedPath& target,
                              const std::vector<InspectedPath>& roots,
                              const ExplainInputs& inputs) {
  // A target that equals one of the roots is judged as a root, even when another root also
  // contains it.
  const bool equals_root = std::any_of(roots.begin(), roots.end(), [&](const InspectedPath& r) {
    return util::paths_equal(r.absolute, target.absolute);
  });
  if (equals_root) {
    return decide_root_target(target, inputs);
  }
  // Only directory roots can contain the target. A file root that is not the target itself plays
  // no part.
  const std::vector<InspectedPath> containing = collect_containing_roots(roots, target.absolute);
  if (containing.empty()) {
    return Verdict{{ExplainReason::OutsideScanRoots}, PathDecision::Exclude, false};
  }
  std::vector<ExplainReason> all;
  for (const InspectedPath& root : containing) {
    // Roots are asked in order. An error from a root asked before an including root fails the
    // whole decision.
    TAWN_TRY_ASSIGN(auto reasons, reasons_for_root(root, target, inputs));
    // One root that would reach the target is enough: the later ones are not examined.
    if (reasons.empty()) {
      return include(ExplainReason::Discovered, false);
    }
    // Reasons from several roots are kept once each, in first-seen order, and then put in rank
    // order below.
    for (ExplainReason reason : reasons) {
      if (std::find(all.begin(), all.end(), reason) == all.end()) {
        all.push_back(reason);
      }
    }
  }
  sort_by_rank(all);
  return Verdict{std::move(all), PathDecision::Exclude, false};
}

// The root as the configuration found it may keep "." or ".." in its text; compared with the
// resolved target it must be resolved the same way.
ExplainResult<ExplainInputs> with_absolute_root(const ExplainInputs& inputs) {
  ExplainInputs resolved = inputs;
  TAWN_TRY_ASSIGN(resolved.project_root, make_absolute_lexically(inputs.project_root));
  return resolved;
}

}  // namespace

bool is_internal_explain_error(ExplainError error) {
  // These three errors mean that the explainer's own steps disagreed: a contained target that
  // cannot be made relative to its root, or a skip without a reason. Other errors come from the
  // inputs or the file system.
  switch (error) {
    case ExplainError::RootDoesNotContainTarget:
    case ExplainError::MatcherCannotNormalize:
    case ExplainError::MatcherWithoutReason:
      return true;
    default:
      return false;
  }
}

ExplainResult<fs::path> make_absolute_lexically(const fs::path& path) {
  // A relative path is joined to the current directory, and links are not resolved. A ".." is
  // therefore handled by text alone and can differ from where the system would lead.
  if (path.empty()) {
    return resolve_failure(path, "cannot make an empty path absolute");
  }
  fs::path joined = path;
  if (!util::is_absolute_path(path)) {
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    if (ec) {
      return resolve_failure(path, platform::os_error_text(platform::OsError{ec.value()}));
    }
    joined = current / path;
  }
  return util::normalize_lexically(joined);
}

Error<ExplainError> map_inspect_error(const fs::path& path, platform::OsError error) {
  // Only a missing entry counts as missing input; any other failure carries the system's error
  // text.
  if (platform::is_not_found(error)) {
    return Failure{ExplainError::MissingInput,
                   "input path does not exist: " + util::path_text(path)};
  }
  return inspect_failure(path, error);
}

ExplainResult<InspectedPath> inspect_target(const fs::path& path, RequireFileOrDirectory require) {
  TAWN_TRY_ASSIGN(auto absolute, make_absolute_lexically(path));
  InspectedPath inspected{std::move(absolute), false, InspectedKind::Other};
  // The entry is first looked at without following links, so `symlink` records a link at the
  // target itself. A link is then followed to learn its kind.
  auto info = platform::link_status(inspected.absolute);
  if (!info) {
    return map_inspect_error(inspected.absolute, info.error());
  }
  if (info->type == platform::FileType::Symlink) {
    inspected.symlink = true;
    // The link itself exists, so a dangling one is an inspection failure, not a missing input.
    info = platform::status(inspected.absolute);
    if (!info) {
      return inspect_failure(inspected.absolute, info.error());
    }
  }
  // Anything other than a directory or a regular file stays Other. It is refused only when the
  // caller requires a file or directory.
  if (info->type == platform::FileType::Directory) {
    inspected.kind = InspectedKind::Directory;
  } else if (info->type == platform::FileType::Regular) {
    inspected.kind = InspectedKind::File;
  }
  if (inspected.kind == InspectedKind::Other && require == RequireFileOrDirectory::Yes) {
    return Failure{ExplainError::NotFileOrDirectory,
                   "path is neither a file nor directory: " + util::path_text(inspected.absolute)};
  }
  return inspected;
}

ExplainResult<std::vector<InspectedPath>> inspect_explicit_roots(
    const std::vector<fs::path>& roots) {
  std::vector<InspectedPath> inspected;
  inspected.reserve(roots.size());
  for (const fs::path& root : roots) {
    // Roots may be of any kind, but a root that is missing or cannot be inspected fails the whole
    // call.
    TAWN_TRY_ASSIGN(auto one, inspect_target(root, RequireFileOrDirectory::No));
    inspected.push_back(std::move(one));
  }
  return inspected;
}

std::vector<InspectedPath> collect_containing_roots(const std::vector<InspectedPath>& roots,
                                                    const fs::path& target) {
  std::vector<InspectedPath> containing;
  for (const InspectedPath& root : roots) {
    if (root.kind == InspectedKind::Directory && relative_below(target, root.absolute)) {
      containing.push_back(root);
    }
  }
  return containing;
}

std::optional<std::string> relative_to_walk_root(const fs::path& target,
                                                 const fs::path& walk_root) {
  // Both paths are made absolute lexically, so a relative root can be compared with an absolute
  // target. A failure on either side gives no relative path rather than an error.
  auto absolute_target = make_absolute_lexically(target);
  auto absolute_root = make_absolute_lexically(walk_root);
  if (!absolute_target || !absolute_root) {
    return std::nullopt;
  }
  return relative_below(*absolute_target, *absolute_root);
}

ExplainResult<bool> evaluate_ignore_rules(const fs::path& walk_root,
                                          const fs::path& target,
                                          bool target_is_dir,
                                          bool hidden,
                                          IgnoreFiles ignore_files,
                                          const UserDirectories& user,
                                          WalkReads* reads) {
  // The walk is configured as a scan of `walk_root` would be. It is then asked about the single
  // relative path instead of walking the tree.
  const WalkConfig config = configure_walk_builder(walk_root, hidden, ignore_files, user);
  const auto relative = relative_to_walk_root(target, walk_root);
  if (!relative) {
    return Failure{ExplainError::MatcherCannotNormalize,
                   "targeted discovery matcher could not normalize a contained path"};
  }
  auto skip = would_walk_skip(config, *relative, target_is_dir, reads);
  if (!skip) {
    return Failure{ExplainError::IgnoreFilesFailed,
                   "failed to evaluate ignore files: " + skip.error().message};
  }
  // Any reason other than None counts as a skip, and which reason it was is dropped. This is why
  // add_skip_reasons asks again with changed settings.
  return *skip != SkipReason::None;
}

ExplainResult<PathExplanation> explain_path(const fs::path& target,
                                            const std::vector<fs::path>& roots,
                                            const ExplainInputs& inputs) {
  // The target must be a file or a directory; Other is refused here, so the mapping below needs
  // only two kinds.
  TAWN_TRY_ASSIGN(auto inspected, inspect_target(target, RequireFileOrDirectory::Yes));
  TAWN_TRY_ASSIGN(auto resolved_inputs, with_absolute_root(inputs));
  PathExplanation explanation;
  explanation.path = display_text(inspected.absolute, resolved_inputs.project_root);
  explanation.kind =
      inspected.kind == InspectedKind::Directory ? EntryKind::Directory : EntryKind::File;
  explanation.symlink = inspected.symlink;

  // Roots are inspected after the target, so a missing target is reported before a missing root.
  TAWN_TRY_ASSIGN(auto inspected_roots, inspect_explicit_roots(roots));
  TAWN_TRY_ASSIGN(auto verdict, decide(inspected, inspected_roots, resolved_inputs));
  explanation.is_explicit = verdict.is_explicit;
  explanation.decision = verdict.decision;
  explanation.reasons = std::move(verdict.reasons);
  return explanation;
}

ExplainResult<bool> would_scan_select(const fs::path& path,
                                      const std::vector<fs::path>& roots,
                                      const ExplainInputs& inputs) {
  // What does not exist yet is no source, nor is a dangling link or an entry that cannot be
  // looked at, which a scan could not read either; the write reports what is wrong with it.
  auto inspected = inspect_target(path, RequireFileOrDirectory::No);
  // Here an inspection error becomes a plain no, unlike in explain_path, where it is reported. A
  // directory is never selected.
  if (!inspected || inspected->kind == InspectedKind::Directory) {
    return false;
  }
  TAWN_TRY_ASSIGN(auto resolved_inputs, with_absolute_root(inputs));
  TAWN_TRY_ASSIGN(auto inspected_roots, inspect_explicit_roots(roots));
  // Errors from the roots or from the decision still propagate to the caller.
  TAWN_TRY_ASSIGN(auto verdict, decide(*inspected, inspected_roots, resolved_inputs));
  return verdict.decision == PathDecision::Include;
}

}  // namespace tawn::config
