/*
 * Builds the ignore rules that apply in each directory of a walk and answers whether an entry is
 * ignored. enter_root collects the ".ignore" files of the root's ancestors, finds the repository
 * above the root and reads that repository's ".gitignore" files. enter then derives each
 * directory's DirState from its parent's: it opens a new repository where a ".git" marker appears
 * and puts a layer in front for each non-empty ignore file. Layers are immutable and shared
 * between parent and child through shared_ptr, so a child state copies only three pointers. judge
 * reads the resulting lists from the deepest layer up. Every ignore file read is recorded in the
 * context's reads, and the global excludes file is loaded at most once and shared by every
 * repository.
 */
#include "config/ignore_layers.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "config/git_config.h"
#include "platform/file.h"
#include "platform/file_status.h"
#include "util/path_components.h"

namespace tawn::config {

namespace {

using Failure = Error<WalkError>;

// Git skips an ignore file larger than this rather than read it.
constexpr std::uint64_t kMaxIgnoreFileBytes = std::uint64_t{100} << 20;

// Reads a whole file, shown as `path`; none when it does not exist (or a path component is not a
// directory) or is too large to count.
Result<std::optional<std::string>, WalkError> read_optional_file(
    const std::string& path, const std::filesystem::path& file) {
  auto text = platform::read_regular_file(file, kMaxIgnoreFileBytes);
  if (!text) {
    // An entry that exists but is not a regular file, such as a directory with the ignore file's
    // name, is an Io failure rather than being treated as absent.
    if (text.error().not_regular) {
      return Failure{WalkError::Io, path + ": not a regular file"};
    }
    const platform::OsErrorKind kind = platform::classify(text.error().error);
    // Three cases read as no file at all: a missing entry, a path that runs through a
    // non-directory, and a file over the 100 MiB limit (100 << 20 bytes). Every other system error
    // fails with the path.
    if (kind == platform::OsErrorKind::NotFound || kind == platform::OsErrorKind::NotADirectory ||
        kind == platform::OsErrorKind::TooLarge) {
      return std::optional<std::string>{};
    }
    return walk_io_failure(path, text.error().error);
  }
  return std::optional<std::string>{std::move(text).value()};
}

// A file read, even one whose patterns are then refused, is appended to `read`.
Result<std::optional<Gitignore>, WalkError> load_ignore_file(
    const std::string& path,
    const std::filesystem::path& file,
    IgnoreFaults faults,
    std::vector<std::filesystem::path>& read) {
  // Under Skip, a read failure yields no rules: the file is left out quietly and is never recorded
  // in `read`. Under Fail, the error is passed up unchanged.
  auto text = read_optional_file(path, file);
  if (!text) {
    if (faults == IgnoreFaults::Skip) {
      return std::optional<Gitignore>{};
    }
    return std::move(text).error();
  }
  if (!text->has_value()) {
    return std::optional<Gitignore>{};
  }
  // The file is recorded before parsing, so a file whose lines are then refused still appears
  // among the reads.
  read.push_back(file);
  Gitignore rules;
  // Skip keeps the valid lines of a partly bad file. Fail refuses the whole file and puts the path
  // in front of the parser's "line {n}: {reason}".
  if (faults == IgnoreFaults::Skip) {
    rules.add_valid_lines(**text);
    return std::optional<Gitignore>{std::move(rules)};
  }
  if (auto added = rules.add_text(**text); !added) {
    return Failure{WalkError::IgnoreFile, path + ": " + added.error().message};
  }
  return std::optional<Gitignore>{std::move(rules)};
}

// Converts the text path to a native one. Used for files outside the walked directories, such as
// info/exclude and the global file.
Result<std::optional<Gitignore>, WalkError> load_ignore_file(
    const std::string& path, IgnoreFaults faults, std::vector<std::filesystem::path>& read) {
  return load_ignore_file(path, util::path_from_text(path), faults, read);
}

// Adds the rules of the file `name` in the directory `dir` (`native` by the system's names).
Result<void, WalkError> push_layer(std::shared_ptr<const IgnoreLayer>& head,
                                   const std::string& dir,
                                   const std::filesystem::path& native,
                                   std::string_view name,
                                   const LayerBase& base,
                                   IgnoreFaults faults,
                                   std::vector<std::filesystem::path>& read) {
  TAWN_TRY_ASSIGN(std::optional<Gitignore> rules,
                  load_ignore_file(join_path(dir, name), native / name, faults, read));
  // An absent or pattern-less file adds no layer. A new layer goes in front with the old head as
  // `next`, so the deepest directory's file is met first and the parent's list is shared, not
  // copied.
  if (rules && !rules->empty()) {
    head = std::make_shared<const IgnoreLayer>(IgnoreLayer{std::move(*rules), base, head});
  }
  return {};
}

IgnoreMatch match_in(const Gitignore& rules,
                     const LayerBase& base,
                     std::string_view relative,
                     bool is_dir) {
  // `strip` drops the layer directory's own relative path and its "/": with the layer in "src/pkg"
  // (strip 8), "src/pkg/mod.py" becomes "mod.py". Layers above the root have strip 0 and a prefix
  // instead, so "proj/" plus "src/x.py" gives "proj/src/x.py".
  if (base.prefix.empty()) {
    return rules.matched(relative.substr(base.strip), is_dir);
  }
  const std::string full = base.prefix + std::string(relative.substr(base.strip));
  return rules.matched(full, is_dir);
}

IgnoreMatch match_layers(const IgnoreLayer* layer, std::string_view relative, bool is_dir) {
  // The first layer with an answer decides, so a deeper file overrides a shallower one. Within one
  // file, Gitignore already lets the last matching line win.
  for (; layer != nullptr; layer = layer->next.get()) {
    const IgnoreMatch m = match_in(layer->rules, layer->base, relative, is_dir);
    if (m != IgnoreMatch::None) {
      return m;
    }
  }
  return IgnoreMatch::None;
}

// The root's ancestors, outermost first, each with the root's path below it ("/"-ended).
std::vector<std::pair<std::string, std::string>> ancestors_of(const std::string& canonical) {
  std::vector<std::pair<std::string, std::string>> ancestors;
  const std::vector<util::PathComponent> components = util::split_path_components(canonical);
  // A path that does not start at a root directory has no ancestors, so no parent ignore files are
  // read for it.
  if (components.empty() || components.front().kind != util::ComponentKind::RootDir) {
    return ancestors;
  }
  // The root is "/", or on Windows a drive such as "C:" that a separator then follows; the
  // ancestors are written with the system's separator, as the walk writes its own paths.
  std::string parent = util::join_path_text(components.front().text, "");
  // Component 0 is the root directory itself, and the walk root's own directory is never paired.
  // For /srv/proj the pairs are (the root directory, "srv/proj/") and (/srv, "proj/").
  for (std::size_t i = 1; i < components.size(); ++i) {
    std::string below;
    for (std::size_t j = i; j < components.size(); ++j) {
      below.append(components[j].text);
      below += '/';
    }
    ancestors.emplace_back(parent, std::move(below));
    parent = util::join_path_text(parent, components[i].text);
  }
  return ancestors;
}

}  // namespace

Error<WalkError> walk_io_failure(std::string_view path, platform::OsError error) {
  return Failure{WalkError::Io, std::string(path) + ": " + platform::os_error_text(error)};
}

IgnoreMatch judge(const DirState& state, std::string_view relative, bool is_dir) {
  // The .ignore layers are asked first, and an Ignore or Whitelist from them is final. Without a
  // repository, the answer stops here.
  IgnoreMatch m = match_layers(state.dot_ignores.get(), relative, is_dir);
  if (m != IgnoreMatch::None || !state.repository) {
    return m;
  }
  m = match_layers(state.git_ignores.get(), relative, is_dir);
  if (m != IgnoreMatch::None) {
    return m;
  }
  const Repository& repo = *state.repository;
  // The exclude and global files use the repository's base. Their patterns are therefore matched
  // from the repository's top level, through a prefix when that lies above the walk root or a
  // strip when it lies below.
  if (repo.exclude) {
    m = match_in(*repo.exclude, repo.base, relative, is_dir);
    if (m != IgnoreMatch::None) {
      return m;
    }
  }
  if (repo.global) {
    m = match_in(*repo.global, repo.base, relative, is_dir);
  }
  return m;
}

Markers probe_markers(const std::string& dir) {
  const auto exists = [&dir](std::string_view name) {
    return platform::entry_exists(util::path_from_text(join_path(dir, name)));
  };
  return {exists(".git"), exists(".ignore"), exists(".gitignore")};
}

bool IgnoreContext::git_sources() const {
  return config_.git_ignore || config_.git_exclude || config_.git_global;
}

Result<std::shared_ptr<const DirState>, WalkError> IgnoreContext::enter(
    const DirState& parent,
    const std::string& path,
    const std::filesystem::path& native,
    std::string_view relative,
    const Markers& markers) {
  // The child starts as a copy of the parent's state and shares its layers; the steps below only
  // replace the child's list heads.
  auto state = std::make_shared<DirState>(parent);
  // Files found here are rooted at this directory. `strip` is the length of its relative path plus
  // one for the "/", or 0 for the root itself.
  const LayerBase base{std::string{}, relative.empty() ? 0 : relative.size() + 1};
  // A ".git" entry starts a new repository. The parent's .gitignore layers are dropped, while the
  // .ignore layers carry on. This step runs before the .gitignore step so that the require_git
  // test sees the new repository.
  if (markers.git && git_sources()) {
    TAWN_TRY_ASSIGN(state->repository, open_repository(path, base, faults_));
    state->git_ignores.reset();
  }
  if (config_.dot_ignore && markers.dot_ignore) {
    TAWN_TRY(push_layer(
        state->dot_ignores, path, native, ".ignore", base, faults_, reads_.ignore_files));
  }
  if (config_.git_ignore && markers.git_ignore && (state->repository || !config_.require_git)) {
    TAWN_TRY(push_layer(
        state->git_ignores, path, native, ".gitignore", base, faults_, reads_.ignore_files));
  }
  return std::shared_ptr<const DirState>(std::move(state));
}

Result<std::shared_ptr<const DirState>, WalkError> IgnoreContext::enter_root() {
  // The canonical path is used to find the ancestors and the .git marker, so a root given as a
  // relative or linked path still finds its real parents. When it cannot be resolved, the text as
  // given is used.
  const std::string root = util::path_text(config_.root);
  auto resolved = platform::canonical_path(config_.root);
  const std::string canonical = resolved ? util::path_text(*resolved) : root;
  const auto ancestors = ancestors_of(canonical);
  DirState state;
  const bool root_is_top =
      platform::entry_exists(util::path_from_text(join_path(canonical, ".git")));
  std::optional<std::size_t> top;
  // The search starts at the innermost ancestor, so the nearest enclosing repository wins. When
  // the root itself holds ".git", no repository is opened here and no ancestor's .gitignore is
  // read.
  if (!root_is_top && git_sources()) {
    for (std::size_t i = ancestors.size(); i-- > 0;) {
      if (platform::entry_exists(util::path_from_text(join_path(ancestors[i].first, ".git")))) {
        top = i;
        break;
      }
    }
  }
  if (top) {
    // The root's parents always use Fail, whatever the context's setting, so a broken file there
    // ends the walk.
    TAWN_TRY_ASSIGN(
        state.repository,
        open_repository(
            ancestors[*top].first, LayerBase{ancestors[*top].second, 0}, IgnoreFaults::Fail));
  }
  if (config_.parent_ignores) {
    // Ancestors are taken outermost first; since each step puts its layer in front, the nearest
    // ancestor ends up at the head and is matched first. .gitignore files count only from the
    // repository's top level down (i >= top).
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
      const LayerBase base{ancestors[i].second, 0};
      const std::string& dir = ancestors[i].first;
      const std::filesystem::path native = util::path_from_text(dir);
      if (config_.dot_ignore) {
        TAWN_TRY(push_layer(state.dot_ignores,
                            dir,
                            native,
                            ".ignore",
                            base,
                            IgnoreFaults::Fail,
                            reads_.ignore_files));
      }
      if (config_.git_ignore && top && i >= *top) {
        TAWN_TRY(push_layer(state.git_ignores,
                            dir,
                            native,
                            ".gitignore",
                            base,
                            IgnoreFaults::Fail,
                            reads_.ignore_files));
      }
    }
  }
  return std::make_shared<const DirState>(std::move(state));
}

Result<std::shared_ptr<const Repository>, WalkError> IgnoreContext::open_repository(
    const std::string& top, const LayerBase& base, IgnoreFaults faults) {
  auto repo = std::make_shared<Repository>();
  repo->base = base;
  if (config_.git_exclude) {
    // info/exclude is looked for in the directory that common_git_dir reports. When none is found,
    // the repository has no exclude rules.
    if (auto git_dir = common_git_dir(top, reads_.git_files)) {
      TAWN_TRY_ASSIGN(
          std::optional<Gitignore> rules,
          load_ignore_file(join_path(*git_dir, "info/exclude"), faults, reads_.ignore_files));
      if (rules) {
        repo->exclude = std::make_shared<const Gitignore>(std::move(*rules));
      }
    }
  }
  if (config_.git_global) {
    // All repositories of the walk share one global Gitignore pointer. It stays null when there is
    // no such file or it cannot be read.
    TAWN_TRY(load_global());
    repo->global = global_;
  }
  return std::shared_ptr<const Repository>(std::move(repo));
}

Result<void, WalkError> IgnoreContext::load_global() {
  if (global_loaded_) {
    return {};
  }
  // The flag is set before loading, so a later call never reads the file again, even when the
  // first one yielded no rules.
  global_loaded_ = true;
  if (auto file = global_excludes_path(config_.user, reads_.git_files)) {
    // One file for every walk, wherever the repository starts: never fatal.
    TAWN_TRY_ASSIGN(std::optional<Gitignore> rules,
                    load_ignore_file(*file, IgnoreFaults::Skip, reads_.ignore_files));
    if (rules) {
      global_ = std::make_shared<const Gitignore>(std::move(*rules));
    }
  }
  return {};
}

}  // namespace tawn::config
