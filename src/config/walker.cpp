/*
 * Walks a directory tree depth first with an explicit stack and judges each entry by the hidden
 * rule and by the ignore layers of an IgnoreContext. walk_tree seeds the stack with the root;
 * walk_directory lists one directory, enters its ignore state from the markers of that listing,
 * filters and visits its entries, and queues the kept subdirectories together with that state.
 * would_walk_skip answers for a single path without listing anything: judge_path enters each
 * ancestor in turn and probes for markers. Both report the ignore and git files they read, through
 * take_reads.
 */
#include "config/walker.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "config/git_config.h"
#include "config/ignore_layers.h"
#include "platform/directory.h"
#include "platform/file_status.h"
#include "util/path_components.h"

namespace tawn::config {

namespace {

// A symlink is reported as Symlink and is never followed; is_dir stays false for it, so it is
// never queued.
EntryType entry_type(platform::FileType type) {
  switch (type) {
    case platform::FileType::Regular:
      return EntryType::File;
    case platform::FileType::Directory:
      return EntryType::Directory;
    case platform::FileType::Symlink:
      return EntryType::Symlink;
    case platform::FileType::Other:
      break;
  }
  return EntryType::Other;
}

Result<std::vector<platform::DirectoryEntry>, WalkError> list_directory(
    const std::filesystem::path& path) {
  auto listed = platform::list_directory(path);
  if (!listed) {
    return walk_io_failure(util::path_text(listed.error().path), listed.error().error);
  }
  return std::move(listed).value();
}

// The listing already shows which of .git, .ignore and .gitignore exist, so enter can tell what to
// read. judge_path, which lists nothing, gets the same markers from probe_markers instead.
Markers markers_of(const std::vector<platform::DirectoryEntry>& listed) {
  Markers markers;
  for (const platform::DirectoryEntry& entry : listed) {
    markers.git = markers.git || entry.name == ".git";
    markers.dot_ignore = markers.dot_ignore || entry.name == ".ignore";
    markers.git_ignore = markers.git_ignore || entry.name == ".gitignore";
  }
  return markers;
}

// The "/"-separated names of `relative`, without empty and "." components.
std::vector<std::string_view> split_relative(std::string_view relative) {
  std::vector<std::string_view> names;
  // Empty and "." parts are dropped. For example, "a//./b/" gives {"a", "b"}: the final empty part
  // is skipped, and the loop ends once start passes the size.
  for (std::size_t start = 0; start <= relative.size();) {
    const auto slash = std::min(relative.find('/', start), relative.size());
    const std::string_view name = relative.substr(start, slash - start);
    if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = slash + 1;
  }
  return names;
}

struct PendingDir {
  std::string path;
  std::filesystem::path native;  // `path` by the system's own names
  // When set, `native` must be built from the system's own names, because the text form would not
  // name the same directory. Once an ancestor is lossy, every descendant is lossy too.
  bool lossy;                    // whether `path` differs from `native`
  std::string relative;
  // Shared by every subdirectory queued from one listing; each subdirectory enters its own state
  // from it when it is popped.
  std::shared_ptr<const DirState> parent_state;
  std::size_t depth;
};

// Lists one directory, yields what it keeps, and queues the kept subdirectories.
Result<void, WalkError> walk_directory(const WalkConfig& config,
                                       IgnoreContext& context,
                                       const PendingDir& dir,
                                       const EntryFilter& filter,
                                       const EntryVisitor& visit,
                                       std::vector<PendingDir>& stack) {
  // The listing has to come before entering, because the markers come from it. A failed listing
  // ends the whole walk.
  TAWN_TRY_ASSIGN(const auto listed, list_directory(dir.native));
  TAWN_TRY_ASSIGN(
      const auto state,
      context.enter(*dir.parent_state, dir.path, dir.native, dir.relative, markers_of(listed)));
  for (const platform::DirectoryEntry& entry : listed) {
    // The hidden rule is checked before the ignore files, and a hidden directory is never
    // descended into.
    if (config.skip_hidden && platform::is_hidden_entry(entry.name, entry.hidden_attribute)) {
      continue;
    }
    std::string relative = dir.relative.empty() ? entry.name : dir.relative + "/" + entry.name;
    const EntryType type = entry_type(entry.type);
    const bool is_dir = type == EntryType::Directory;
    // An ignored directory is neither visited nor queued, so nothing below it is ever listed.
    if (judge(*state, relative, is_dir) == IgnoreMatch::Ignore) {
      continue;
    }
    std::string path = join_path(dir.path, entry.name);
    const bool lossy = dir.lossy || !entry.native_name.empty();
    std::optional<std::filesystem::path> native;
    if (lossy) {
      native = dir.native / (entry.native_name.empty() ? util::path_from_text(entry.name)
                                                       : std::filesystem::path(entry.native_name));
    }
    // `name` views into `relative`, and `native_path` points at the local `native`. Both are moved
    // into the stack entry only after visit returns, so a visitor must copy anything it keeps.
    const std::string_view name =
        std::string_view(relative).substr(relative.size() - entry.name.size());
    const WalkEntry walk_entry{
        path, relative, name, type, dir.depth + 1, native ? &*native : nullptr};
    // An entry the filter refuses is not visited, and if it is a directory it is not walked
    // either.
    if (filter && !filter(walk_entry)) {
      continue;
    }
    visit(walk_entry);
    if (is_dir) {
      std::filesystem::path listed_as = native ? std::move(*native) : util::path_from_text(path);
      // Subdirectories are pushed in listing order and popped last first, which makes the walk
      // depth first.
      stack.push_back(PendingDir{
          std::move(path), std::move(listed_as), lossy, std::move(relative), state, dir.depth + 1});
    }
  }
  return {};
}

// would_walk_skip's judgement, with the reads left in `context`.
Result<SkipReason, WalkError> judge_path(const WalkConfig& config,
                                         IgnoreContext& context,
                                         std::string_view relative,
                                         bool is_dir) {
  TAWN_TRY_ASSIGN(const auto root_state, context.enter_root());
  std::string path = util::path_text(config.root);
  // No listing exists here, so the root's markers are probed.
  TAWN_TRY_ASSIGN(auto state,
                  context.enter(*root_state, path, config.root, {}, probe_markers(path)));
  const std::vector<std::string_view> names = split_relative(relative);
  std::string walked;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    walked = walked.empty() ? std::string(name) : walked + "/" + std::string(name);
    path = join_path(path, name);
    const bool last = i + 1 == names.size();
    // Every component before the last is entered as a directory; only the last one takes `is_dir`.
    const bool as_dir = last ? is_dir : true;
    if (config.skip_hidden &&
        platform::is_hidden_entry(name,
                                  platform::has_hidden_attribute(util::path_from_text(path)))) {
      // The first component that is hidden or ignored decides the result, just as a walk never
      // descends past it. For example, with "build/" ignored, "build/out/a.py" returns IgnoreFile
      // at the first component.
      return SkipReason::Hidden;
    }
    if (judge(*state, walked, as_dir) == IgnoreMatch::Ignore) {
      return SkipReason::IgnoreFile;
    }
    // The last component is judged but not entered.
    if (last) {
      break;
    }
    TAWN_TRY_ASSIGN(
        state,
        context.enter(*state, path, util::path_from_text(path), walked, probe_markers(path)));
  }
  // An empty or all-"." `relative` has no components, so the result is None.
  return SkipReason::None;
}

}  // namespace

std::filesystem::path entry_path(const WalkEntry& entry) {
  return entry.native_path != nullptr ? *entry.native_path : util::path_from_text(entry.path);
}

Result<WalkReads, WalkError> walk_tree(const WalkConfig& config,
                                       const EntryFilter& filter,
                                       const EntryVisitor& visit) {
  IgnoreContext context(config, IgnoreFaults::Skip);
  TAWN_TRY_ASSIGN(auto root_state, context.enter_root());
  std::vector<PendingDir> stack;
  std::string root_text = util::path_text(config.root);
  // The root counts as lossy when its text form does not convert back to the same path.
  const bool lossy = util::path_from_text(root_text) != config.root;
  stack.push_back(PendingDir{
      std::move(root_text), config.root, lossy, std::string{}, std::move(root_state), 0});
  while (!stack.empty()) {
    const PendingDir dir = std::move(stack.back());
    stack.pop_back();
    TAWN_TRY(walk_directory(config, context, dir, filter, visit, stack));
  }
  // The reads are returned only when the whole walk succeeds; an error returns without them.
  return context.take_reads();
}

Result<SkipReason, WalkError> would_walk_skip(const WalkConfig& config,
                                              std::string_view relative,
                                              bool is_dir,
                                              WalkReads* reads) {
  // Each call starts a fresh context, so ignore files are read again on every call.
  IgnoreContext context(config, IgnoreFaults::Skip);
  auto skip = judge_path(config, context, relative, is_dir);
  // The reads made so far are appended even when the judgement failed.
  if (reads != nullptr) {
    WalkReads read = context.take_reads();
    reads->ignore_files.insert(reads->ignore_files.end(),
                               std::make_move_iterator(read.ignore_files.begin()),
                               std::make_move_iterator(read.ignore_files.end()));
    reads->git_files.insert(reads->git_files.end(),
                            std::make_move_iterator(read.git_files.begin()),
                            std::make_move_iterator(read.git_files.end()));
  }
  return skip;
}

}  // namespace tawn::config
