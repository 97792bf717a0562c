#include "config/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/gitignore.h"
#include "util/os_error.h"

namespace tawn::config {

namespace {

using Failure = Error<WalkError>;

Failure io_failure(std::string_view path, int error_number) {
  return Failure{WalkError::Io, std::string(path) + ": " + util::os_error_text(error_number)};
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') {
    out.push_back('/');
  }
  out.append(name);
  return out;
}

// Reads a whole file; none when it does not exist (or a path component is not a directory).
Result<std::optional<std::string>, WalkError> read_optional_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::optional<std::string>{};
    }
    return io_failure(path, errno);
  }
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      const int error_number = errno;
      ::close(fd);
      return io_failure(path, error_number);
    }
    if (count == 0) {
      break;
    }
    text.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return std::optional<std::string>{std::move(text)};
}

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Where a layer's patterns are rooted, relative to the walk root: the text of an entry's path
// relative to the layer is `prefix` followed by the entry's relative path minus `strip` bytes.
struct Base {
  std::string prefix;  // for layers above the root: the root's path below them, with "/"
  std::size_t strip = 0;
};

// One ignore file; layers form a list from the deepest directory up.
struct Layer {
  Gitignore rules;
  Base base;
  std::shared_ptr<const Layer> next;
};

// The repository that a directory belongs to.
struct Repository {
  Base base;
  std::shared_ptr<const Gitignore> exclude;  // info/exclude, may be null
  std::shared_ptr<const Gitignore> global;   // may be null
};

struct DirState {
  std::shared_ptr<const Layer> dot_ignores;
  std::shared_ptr<const Layer> git_ignores;
  std::shared_ptr<const Repository> repository;
};

IgnoreMatch match_in(const Gitignore& rules,
                     const Base& base,
                     std::string_view relative,
                     bool is_dir) {
  if (base.prefix.empty()) {
    return rules.matched(relative.substr(base.strip), is_dir);
  }
  const std::string full = base.prefix + std::string(relative.substr(base.strip));
  return rules.matched(full, is_dir);
}

IgnoreMatch match_layers(const Layer* layer, std::string_view relative, bool is_dir) {
  for (; layer != nullptr; layer = layer->next.get()) {
    const IgnoreMatch m = match_in(layer->rules, layer->base, relative, is_dir);
    if (m != IgnoreMatch::None) {
      return m;
    }
  }
  return IgnoreMatch::None;
}

// Precedence: ".ignore" files, then ".gitignore" files (deepest first in both), then the
// repository's exclude file, then the global one.
IgnoreMatch judge(const DirState& state, std::string_view relative, bool is_dir) {
  IgnoreMatch m = match_layers(state.dot_ignores.get(), relative, is_dir);
  if (m != IgnoreMatch::None || !state.repository) {
    return m;
  }
  m = match_layers(state.git_ignores.get(), relative, is_dir);
  if (m != IgnoreMatch::None) {
    return m;
  }
  const Repository& repo = *state.repository;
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

// What a faulty ignore file does: the ignore files a walk meets from its root down, and the
// global excludes file, only lose what cannot be read, while those of the root's parents end the
// walk, so the caller hears of them. A single-path question reads them the same way.
enum class IgnoreFaults : std::uint8_t { Fail, Skip };

Result<std::optional<Gitignore>, WalkError> load_ignore_file(const std::string& path,
                                                             IgnoreFaults faults) {
  auto text = read_optional_file(path);
  if (!text) {
    if (faults == IgnoreFaults::Skip) {
      return std::optional<Gitignore>{};
    }
    return std::move(text).error();
  }
  if (!text->has_value()) {
    return std::optional<Gitignore>{};
  }
  Gitignore rules;
  if (faults == IgnoreFaults::Skip) {
    rules.add_valid_lines(**text);
    return std::optional<Gitignore>{std::move(rules)};
  }
  if (auto added = rules.add_text(**text); !added) {
    return Failure{WalkError::IgnoreFile, path + ": " + added.error().message};
  }
  return std::optional<Gitignore>{std::move(rules)};
}

std::string trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) {
    return {};
  }
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string resolve_relative(const std::string& dir, const std::string& path) {
  return !path.empty() && path.front() == '/' ? path : join(dir, path);
}

// The directory that holds info/exclude for the repository whose top level is `top`.
std::optional<std::string> common_git_dir(const std::string& top) {
  const std::string dot_git = join(top, ".git");
  struct stat info {};
  if (::lstat(dot_git.c_str(), &info) != 0) {
    return std::nullopt;
  }
  std::string git_dir = dot_git;
  if (!S_ISDIR(info.st_mode)) {
    auto text = read_optional_file(dot_git);
    if (!text || !text->has_value()) {
      return std::nullopt;
    }
    const std::string content = trim(**text);
    if (content.rfind("gitdir:", 0) != 0) {
      return std::nullopt;
    }
    git_dir = resolve_relative(top, trim(std::string_view(content).substr(7)));
  }
  auto common = read_optional_file(join(git_dir, "commondir"));
  if (common && common->has_value()) {
    return resolve_relative(git_dir, trim(**common));
  }
  return git_dir;
}

// The value of core.excludesFile in one git configuration text, if set.
std::optional<std::string> read_excludes_setting(std::string_view text) {
  std::optional<std::string> value;
  bool in_core = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    std::string stripped = trim(line);
    if (stripped.empty() || stripped[0] == '#' || stripped[0] == ';') {
      continue;
    }
    if (stripped[0] == '[') {
      const auto close = stripped.find(']');
      std::string section = stripped.substr(1, close == std::string::npos ? 0 : close - 1);
      section = trim(section);
      std::string name;
      for (const char c : section) {
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      }
      in_core = name == "core";
      if (close == std::string::npos) {
        continue;
      }
      stripped = trim(std::string_view(stripped).substr(close + 1));
      if (stripped.empty()) {
        continue;
      }
    }
    if (!in_core) {
      continue;
    }
    const auto equals = stripped.find('=');
    if (equals == std::string::npos) {
      continue;
    }
    std::string key;
    for (const char c : trim(std::string_view(stripped).substr(0, equals))) {
      key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (key != "excludesfile") {
      continue;
    }
    const std::string raw = trim(std::string_view(stripped).substr(equals + 1));
    std::string parsed;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (c == '\\' && i + 1 < raw.size()) {
        const char e = raw[++i];
        parsed.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
      } else if (!quoted && (c == '#' || c == ';')) {
        break;
      } else {
        parsed.push_back(c);
      }
    }
    value = quoted ? parsed : trim(parsed);
  }
  return value;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string{} : std::string(value);
}

// The user's global excludes file: core.excludesFile from the user's git configuration (the
// later of the XDG file and ~/.gitconfig wins), else git/ignore in the user's config directory.
std::optional<std::string> global_excludes_path() {
  const std::string home = environment("HOME");
  const std::string xdg = environment("XDG_CONFIG_HOME");
  const std::string config_dir = !xdg.empty() ? xdg : (home.empty() ? "" : join(home, ".config"));
  std::optional<std::string> setting;
  std::vector<std::string> files;
  if (!config_dir.empty()) {
    files.push_back(join(config_dir, "git/config"));
  }
  if (!home.empty()) {
    files.push_back(join(home, ".gitconfig"));
  }
  for (const std::string& file : files) {
    auto text = read_optional_file(file);
    if (text && text->has_value()) {
      if (auto value = read_excludes_setting(**text)) {
        setting = value;
      }
    }
  }
  if (setting) {
    if (setting->empty()) {
      return std::nullopt;
    }
    if (setting->rfind("~/", 0) == 0 && !home.empty()) {
      return join(home, setting->substr(2));
    }
    return setting;
  }
  if (config_dir.empty()) {
    return std::nullopt;
  }
  return join(config_dir, "git/ignore");
}

// What a directory's listing says about the files that matter for ignore state.
struct Markers {
  bool git = false;
  bool dot_ignore = false;
  bool git_ignore = false;
};

Markers probe_markers(const std::string& dir) {
  return {path_exists(join(dir, ".git")),
          path_exists(join(dir, ".ignore")),
          path_exists(join(dir, ".gitignore"))};
}

class WalkContext {
 public:
  // `faults` applies to the ignore files of the directories entered (the root and below).
  WalkContext(const WalkConfig& config, IgnoreFaults faults) : config_(config), faults_(faults) {}

  bool git_sources() const {
    return config_.git_ignore || config_.git_exclude || config_.git_global;
  }

  // The state of a directory with `relative` path (empty for the root), from its parent state.
  Result<std::shared_ptr<const DirState>, WalkError> enter(const DirState& parent,
                                                           const std::string& path,
                                                           std::string_view relative,
                                                           const Markers& markers) {
    auto state = std::make_shared<DirState>(parent);
    const Base base{std::string{}, relative.empty() ? 0 : relative.size() + 1};
    if (markers.git && git_sources()) {
      auto repo = open_repository(path, base, faults_);
      if (!repo) {
        return std::move(repo).error();
      }
      state->repository = std::move(repo).value();
      state->git_ignores.reset();
    }
    if (config_.dot_ignore && markers.dot_ignore) {
      TAWN_TRY(push_layer(state->dot_ignores, join(path, ".ignore"), base, faults_));
    }
    if (config_.git_ignore && markers.git_ignore && (state->repository || !config_.require_git)) {
      TAWN_TRY(push_layer(state->git_ignores, join(path, ".gitignore"), base, faults_));
    }
    return std::shared_ptr<const DirState>(std::move(state));
  }

  // The state that the root's parents give it: their ".ignore" files, the repository above the
  // root and its ".gitignore" files from its top level down.
  Result<std::shared_ptr<const DirState>, WalkError> enter_root() {
    const std::string root = config_.root.native();
    char buffer[PATH_MAX];
    std::string canonical = ::realpath(root.c_str(), buffer) != nullptr ? buffer : root;
    // Ancestors of the root, outermost first, with the root's path below each.
    std::vector<std::pair<std::string, std::string>> ancestors;
    for (std::string dir = canonical; dir != "/" && !dir.empty();) {
      const auto slash = dir.rfind('/');
      const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
      const std::string below = canonical.substr(parent == "/" ? 1 : parent.size() + 1) + "/";
      ancestors.emplace_back(parent, below);
      dir = parent;
    }
    std::reverse(ancestors.begin(), ancestors.end());
    DirState state;
    const bool root_is_top = path_exists(join(canonical, ".git"));
    std::optional<std::size_t> top;
    if (!root_is_top && git_sources()) {
      for (std::size_t i = ancestors.size(); i-- > 0;) {
        if (path_exists(join(ancestors[i].first, ".git"))) {
          top = i;
          break;
        }
      }
    }
    if (top) {
      auto repo = open_repository(
          ancestors[*top].first, Base{ancestors[*top].second, 0}, IgnoreFaults::Fail);
      if (!repo) {
        return std::move(repo).error();
      }
      state.repository = std::move(repo).value();
    }
    if (config_.parent_ignores) {
      for (std::size_t i = 0; i < ancestors.size(); ++i) {
        const Base base{ancestors[i].second, 0};
        if (config_.dot_ignore) {
          TAWN_TRY(push_layer(
              state.dot_ignores, join(ancestors[i].first, ".ignore"), base, IgnoreFaults::Fail));
        }
        if (config_.git_ignore && top && i >= *top) {
          TAWN_TRY(push_layer(
              state.git_ignores, join(ancestors[i].first, ".gitignore"), base, IgnoreFaults::Fail));
        }
      }
    }
    return std::make_shared<const DirState>(std::move(state));
  }

 private:
  static Result<void, WalkError> push_layer(std::shared_ptr<const Layer>& head,
                                            const std::string& file,
                                            const Base& base,
                                            IgnoreFaults faults) {
    auto rules = load_ignore_file(file, faults);
    if (!rules) {
      return std::move(rules).error();
    }
    if (rules->has_value() && !(*rules)->empty()) {
      head = std::make_shared<const Layer>(Layer{std::move(**rules), base, head});
    }
    return {};
  }

  Result<std::shared_ptr<const Repository>, WalkError> open_repository(const std::string& top,
                                                                       const Base& base,
                                                                       IgnoreFaults faults) {
    auto repo = std::make_shared<Repository>();
    repo->base = base;
    if (config_.git_exclude) {
      if (auto git_dir = common_git_dir(top)) {
        auto rules = load_ignore_file(join(*git_dir, "info/exclude"), faults);
        if (!rules) {
          return std::move(rules).error();
        }
        if (rules->has_value()) {
          repo->exclude = std::make_shared<const Gitignore>(std::move(**rules));
        }
      }
    }
    if (config_.git_global) {
      if (!global_loaded_) {
        global_loaded_ = true;
        if (auto file = global_excludes_path()) {
          // One file for every walk, wherever the repository starts: never fatal.
          auto rules = load_ignore_file(*file, IgnoreFaults::Skip);
          if (!rules) {
            return std::move(rules).error();
          }
          if (rules->has_value()) {
            global_ = std::make_shared<const Gitignore>(std::move(**rules));
          }
        }
      }
      repo->global = global_;
    }
    return std::shared_ptr<const Repository>(std::move(repo));
  }

  const WalkConfig& config_;
  IgnoreFaults faults_;
  bool global_loaded_ = false;
  std::shared_ptr<const Gitignore> global_;
};

bool is_hidden(std::string_view name) {
  return !name.empty() && name.front() == '.';
}

EntryType type_of(mode_t mode) {
  if (S_ISDIR(mode)) {
    return EntryType::Directory;
  }
  if (S_ISREG(mode)) {
    return EntryType::File;
  }
  if (S_ISLNK(mode)) {
    return EntryType::Symlink;
  }
  return EntryType::Other;
}

struct Listed {
  std::string name;
  EntryType type;
};

Result<std::vector<Listed>, WalkError> list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return io_failure(path, errno);
  }
  std::vector<Listed> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    EntryType type = EntryType::Other;
    switch (entry->d_type) {
      case DT_DIR:
        type = EntryType::Directory;
        break;
      case DT_REG:
        type = EntryType::File;
        break;
      case DT_LNK:
        type = EntryType::Symlink;
        break;
      case DT_UNKNOWN: {
        struct stat info {};
        const std::string full = join(path, name);
        if (::lstat(full.c_str(), &info) != 0) {
          const int error_number = errno;
          ::closedir(dir);
          return io_failure(full, error_number);
        }
        type = type_of(info.st_mode);
        break;
      }
      default:
        break;
    }
    entries.push_back(Listed{std::string(name), type});
  }
  const int error_number = errno;
  ::closedir(dir);
  if (error_number != 0) {
    return io_failure(path, error_number);
  }
  return entries;
}

struct PendingDir {
  std::string path;
  std::string relative;
  std::shared_ptr<const DirState> parent_state;
  std::size_t depth;
};

}  // namespace

Result<void, WalkError> walk_tree(const WalkConfig& config,
                                  const EntryFilter& filter,
                                  const EntryVisitor& visit) {
  WalkContext context(config, IgnoreFaults::Skip);
  auto root_state = context.enter_root();
  if (!root_state) {
    return std::move(root_state).error();
  }
  std::vector<PendingDir> stack;
  stack.push_back(PendingDir{config.root.native(), std::string{}, *std::move(root_state), 0});
  while (!stack.empty()) {
    PendingDir dir = std::move(stack.back());
    stack.pop_back();
    auto listed = list_directory(dir.path);
    if (!listed) {
      return std::move(listed).error();
    }
    Markers markers;
    for (const Listed& entry : *listed) {
      markers.git = markers.git || entry.name == ".git";
      markers.dot_ignore = markers.dot_ignore || entry.name == ".ignore";
      markers.git_ignore = markers.git_ignore || entry.name == ".gitignore";
    }
    auto state = context.enter(*dir.parent_state, dir.path, dir.relative, markers);
    if (!state) {
      return std::move(state).error();
    }
    for (Listed& entry : *listed) {
      if (config.skip_hidden && is_hidden(entry.name)) {
        continue;
      }
      std::string relative = dir.relative.empty() ? entry.name : dir.relative + "/" + entry.name;
      const bool is_dir = entry.type == EntryType::Directory;
      if (judge(**state, relative, is_dir) == IgnoreMatch::Ignore) {
        continue;
      }
      std::string path = join(dir.path, entry.name);
      const std::string_view name =
          std::string_view(relative).substr(relative.size() - entry.name.size());
      const WalkEntry walk_entry{path, relative, name, entry.type, dir.depth + 1};
      if (filter && !filter(walk_entry)) {
        continue;
      }
      visit(walk_entry);
      if (is_dir) {
        stack.push_back(PendingDir{std::move(path), std::move(relative), *state, dir.depth + 1});
      }
    }
  }
  return {};
}

Result<SkipReason, WalkError> would_walk_skip(const WalkConfig& config,
                                              std::string_view relative,
                                              bool is_dir) {
  WalkContext context(config, IgnoreFaults::Skip);
  auto root_state = context.enter_root();
  if (!root_state) {
    return std::move(root_state).error();
  }
  std::string path = config.root.native();
  auto state = context.enter(**root_state, path, {}, probe_markers(path));
  if (!state) {
    return std::move(state).error();
  }
  std::vector<std::string_view> names;
  for (std::size_t start = 0; start <= relative.size();) {
    const auto slash = std::min(relative.find('/', start), relative.size());
    const std::string_view name = relative.substr(start, slash - start);
    if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = slash + 1;
  }
  std::string walked;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    walked = walked.empty() ? std::string(name) : walked + "/" + std::string(name);
    path = join(path, name);
    const bool last = i + 1 == names.size();
    const bool as_dir = last ? is_dir : true;
    if (config.skip_hidden && is_hidden(name)) {
      return SkipReason::Hidden;
    }
    if (judge(**state, walked, as_dir) == IgnoreMatch::Ignore) {
      return SkipReason::IgnoreFile;
    }
    if (last) {
      break;
    }
    auto next = context.enter(**state, path, walked, probe_markers(path));
    if (!next) {
      return std::move(next).error();
    }
    state = std::move(next);
  }
  return SkipReason::None;
}

}  // namespace tawn::config
