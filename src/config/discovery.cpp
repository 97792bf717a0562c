/*
 * Collects the Python source files under the given input paths and puts them in path order.
 * discover_python_files makes the project root absolute, builds one ExcludeMatcher from the
 * exclude patterns relative to that root, and then handles each input in turn. A directory is
 * walked by walk_tree, with filter_discovery_entry judging its entries against the matcher; a
 * regular file, or a link to one, is kept when is_python_source accepts it and the matcher does
 * not exclude it. in_path_order sorts and deduplicates the collected files, while the ignore and
 * git files that the walks read are gathered and deduplicated alongside. Any failure ends
 * discovery with only the error.
 */
#include "config/discovery.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_status.h"
#include "platform/os_error.h"
#include "util/path_components.h"
#include "util/quoted.h"
#include "util/unicode.h"

namespace tawn::config {

namespace fs = std::filesystem;

namespace {

using Failure = Error<DiscoveryError>;

Failure inspect_failed(const fs::path& path, platform::OsError error) {
  return Failure{
      DiscoveryError::InspectFailed,
      "failed to inspect path " + util::quoted_path(path) + ": " + platform::os_error_text(error)};
}

bool is_excluded_file(const ExcludeMatcher& matcher, const fs::path& path) {
  return matcher.matched_path_or_any_parents(path, false) == IgnoreMatch::Ignore;
}

// The files found, in the order found; `in_path_order` puts them in path order.
using FoundFiles = std::vector<fs::path>;

// Whether two paths of equal text also name the same file: on Windows two names that differ
// only in an unpaired surrogate show the same text. "." components and separators do not count.
bool same_native_names(const fs::path& a, const fs::path& b) {
  // Skips empty elements, which fs::path yields for a trailing separator, and "." elements, so
  // "a/./b/" and "a/b" compare equal.
  const auto next_name = [](fs::path::const_iterator& at, const fs::path::const_iterator& end) {
    while (at != end && (at->empty() || *at == ".")) {
      ++at;
    }
  };
  auto at_a = a.begin();
  auto at_b = b.begin();
  for (;;) {
    next_name(at_a, a.end());
    next_name(at_b, b.end());
    // Equal only when both run out together, so "a/b" and "a" differ.
    if (at_a == a.end() || at_b == b.end()) {
      return at_a == a.end() && at_b == b.end();
    }
    // The root directory is one element whichever separator writes it.
    const bool both_roots = at_a->has_root_directory() && at_b->has_root_directory();
    if (at_a->native() != at_b->native() && !both_roots) {
      return false;
    }
    ++at_a;
    ++at_b;
  }
}

// Sorted by path, the first of equal paths kept. Each path is split into its order key once,
// rather than again in each of the sort's comparisons.
std::vector<fs::path> in_path_order(std::vector<fs::path> found) {
  // keys[i] is the order key of found[i]; the sort below moves indices, leaving keys and found in
  // place.
  std::vector<std::string> keys;
  keys.reserve(found.size());
  for (const fs::path& path : found) {
    keys.push_back(util::path_order_key(util::path_text(path)));
  }
  // A walk lists each directory in the order the system keeps it, rarely path order.
  if (std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<>()) == keys.end()) {
    // Strictly increasing keys (greater_equal finds no adjacent pair) mean the list is already
    // ordered and holds no equal keys, so it is returned unchanged.
    return found;
  }
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so among equal keys the path found first comes first and is the one kept.
  std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
    return keys[a] < keys[b];
  });
  std::vector<fs::path> sorted;
  sorted.reserve(found.size());
  const std::string* kept_key = nullptr;
  for (const std::size_t at : order) {
    // A path is dropped only when its key equals the last kept one and its native elements match
    // as well; equal keys with differing native names are all kept.
    if (kept_key != nullptr && *kept_key == keys[at] &&
        same_native_names(sorted.back(), found[at])) {
      continue;
    }
    kept_key = &keys[at];
    sorted.push_back(std::move(found[at]));
  }
  return sorted;
}

// Appends to found and reads rather than replacing them, so the results of several roots
// accumulate; on failure the caller discards everything gathered so far.
Result<void, DiscoveryError> walk_root(const fs::path& root,
                                       const Settings& settings,
                                       const fs::path& project_root,
                                       const ExcludeMatcher& matcher,
                                       IgnoreFiles ignore_files,
                                       const UserDirectories& user,
                                       FoundFiles& found,
                                       WalkReads& reads) {
  const WalkConfig config = configure_walk_builder(root, settings.hidden, ignore_files, user);
  const DiscoveryFilter filter{root, matcher, project_root};
  auto walked = walk_tree(
      config,
      [&filter](const WalkEntry& entry) { return filter_discovery_entry(filter, entry); },
      [&found](const WalkEntry& entry) {
        // Only File entries whose name is_python_source accepts are collected.
        if (entry.type == EntryType::File) {
          fs::path path = entry_path(entry);
          if (is_python_source(path)) {
            found.push_back(std::move(path));
          }
        }
      });
  if (!walked) {
    return Failure{DiscoveryError::WalkFailed,
                   "failed while discovering files: " + walked.error().message};
  }
  const auto append = [](std::vector<fs::path>& to, std::vector<fs::path>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  // The walk's lists are moved across; duplicates between roots are removed later by
  // unique_in_path_order.
  append(reads.ignore_files, walked->ignore_files);
  append(reads.git_files, walked->git_files);
  return {};
}

// Roots that share a repository or a parent read its files once each.
std::vector<fs::path> unique_in_path_order(std::vector<fs::path> paths) {
  // Plain fs::path ordering and equality, not the order key used for source files.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

}  // namespace

IgnoreMatch ExcludeMatcher::matched_path_or_any_parents(const fs::path& path, bool is_dir) const {
  // No rules, a path that relative_below cannot place under root, or the root itself all give None
  // without consulting the rules; otherwise the root-relative path is matched.
  if (rules.empty()) {
    return IgnoreMatch::None;
  }
  const auto relative = relative_below(path, root);
  if (!relative || relative->empty()) {
    return IgnoreMatch::None;
  }
  return rules.matched_path_or_any_parents(*relative, is_dir);
}

// Joins a relative path onto the current directory as written, without normalizing.
DiscoveryResult<fs::path> absolutize_path(const fs::path& path) {
  if (util::is_absolute_path(path)) {
    return path;
  }
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) {
    return Failure{DiscoveryError::CurrentDirectory,
                   "failed to determine current directory: " + ec.message()};
  }
  return current / path;
}

DiscoveryResult<ExcludeMatcher> build_exclude_matcher(const fs::path& project_root,
                                                      const std::vector<std::string>& patterns) {
  // Patterns apply relative to project_root; the first invalid one fails the whole build, with its
  // text quoted in the message.
  ExcludeMatcher matcher{project_root, Gitignore(PatternSource::ExcludeSetting)};
  for (const std::string& pattern : patterns) {
    if (auto added = matcher.rules.add_line(pattern); !added) {
      return Failure{
          DiscoveryError::InvalidExcludePattern,
          "invalid exclude pattern " + util::quoted_form(pattern) + ": " + added.error().message};
    }
  }
  return matcher;
}

bool is_python_source(const fs::path& path) {
  const auto& text = util::path_text(path);
  util::PathComponentCursor cursor(text);
  util::PathComponent component{};
  std::string_view name;
  bool normal = false;
  // Only the last component matters, and it must be a normal name, so a path ending in "." or
  // "..", or a bare root, is rejected.
  while (cursor.next(component)) {
    name = component.text;
    normal = component.kind == util::ComponentKind::Normal;
  }
  if (!normal) {
    return false;
  }
  const auto dot = name.rfind('.');
  // A leading dot alone is no extension: ".py" is rejected while "a.py" and "a.b.pyi" pass; the
  // test is case-sensitive, so "A.PY" fails, and "a." gives an empty extension and fails.
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view extension = name.substr(dot + 1);
  return extension == "py" || extension == "pyi";
}

WalkConfig configure_walk_builder(const fs::path& walk_root,
                                  bool hidden,
                                  IgnoreFiles ignore_files,
                                  const UserDirectories& user) {
  // One switch turns every ignore-file source on or off together; hidden entries are skipped
  // unless hidden is set.
  const bool use = ignore_files == IgnoreFiles::Use;
  WalkConfig config;
  config.root = walk_root;
  config.skip_hidden = !hidden;
  config.dot_ignore = use;
  config.parent_ignores = use;
  config.git_ignore = use;
  config.git_exclude = use;
  config.git_global = use;
  config.require_git = true;
  config.user = user;
  return config;
}

bool filter_discovery_entry(const DiscoveryFilter& filter, const WalkEntry& entry) {
  // The walker never hands over its root, the one entry that is always kept.
  if (entry.depth == 0 || filter.exclude.rules.empty()) {
    return true;
  }
  // The directory flag is passed on so that rules can tell directories from files.
  const bool is_dir = entry.type == EntryType::Directory;
  return filter.exclude.matched_path_or_any_parents(util::path_from_text(entry.path), is_dir) !=
         IgnoreMatch::Ignore;
}

DiscoveryResult<DiscoveredFiles> discover_python_files(const std::vector<fs::path>& roots,
                                                       const Settings& settings,
                                                       const fs::path& project_root,
                                                       IgnoreFiles ignore_files,
                                                       const UserDirectories& user) {
  // The matcher is built once from the absolute root and shared by every input.
  TAWN_TRY_ASSIGN(const fs::path absolute_root, absolutize_path(project_root));
  TAWN_TRY_ASSIGN(const ExcludeMatcher matcher,
                  build_exclude_matcher(absolute_root, settings.exclude));
  FoundFiles found;
  WalkReads reads;
  for (const fs::path& root : roots) {
    TAWN_TRY_ASSIGN(const fs::path absolute, absolutize_path(root));
    // The input's own kind is read first; a Symlink type leads to a second status call on its
    // target.
    auto info = platform::link_status(absolute);
    if (!info) {
      if (platform::is_not_found(info.error())) {
        return Failure{DiscoveryError::MissingInput,
                       "input path does not exist: " + util::quoted_path(absolute)};
      }
      return inspect_failed(absolute, info.error());
    }
    if (info->type == platform::FileType::Symlink) {
      auto target = platform::status(absolute);
      if (!target) {
        return inspect_failed(absolute, target.error());
      }
      // A link to a directory, or to anything but a regular file, is skipped without error and is
      // not walked.
      if (target->type != platform::FileType::Regular) {
        continue;
      }
    } else if (info->type == platform::FileType::Directory) {
      TAWN_TRY(
          walk_root(absolute, settings, absolute_root, matcher, ignore_files, user, found, reads));
      continue;
    }
    // Regular files, links to them and any other non-directory kind reach this test; the path is
    // kept in its given form, not as the link's target.
    if (is_python_source(absolute) && !is_excluded_file(matcher, absolute)) {
      found.push_back(absolute);
    }
  }
  // Files are sorted and deduplicated across all inputs together; the two read lists are sorted
  // and deduplicated separately.
  return DiscoveredFiles{in_path_order(std::move(found)),
                         WalkReads{unique_in_path_order(std::move(reads.ignore_files)),
                                   unique_in_path_order(std::move(reads.git_files))}};
}

// Builds a fresh matcher on each call; when status fails, the path is judged as a file.
DiscoveryResult<bool> is_path_excluded(const fs::path& path,
                                       const Settings& settings,
                                       const fs::path& project_root) {
  TAWN_TRY_ASSIGN(const fs::path absolute_root, absolutize_path(project_root));
  TAWN_TRY_ASSIGN(const fs::path absolute, absolutize_path(path));
  TAWN_TRY_ASSIGN(const ExcludeMatcher matcher,
                  build_exclude_matcher(absolute_root, settings.exclude));
  const auto info = platform::status(absolute);
  const bool is_dir = info && info->type == platform::FileType::Directory;
  return matcher.matched_path_or_any_parents(absolute, is_dir) == IgnoreMatch::Ignore;
}

}  // namespace tawn::config
