/*
 * Locates the git ignore sources that sit outside a working tree: the user's global excludes file
 * and the repository directory that holds info/exclude. read_excludes_setting is a small line
 * reader for git's config syntax that only tracks whether the current section is core.
 * global_excludes_path feeds it each user configuration file in turn, and common_git_dir follows a
 * ".git" file and "commondir" to the shared repository directory. Each file whose content is
 * actually read is appended to the caller's `read` list, in the order it was read.
 */
#include "config/git_config.h"

#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/file_status.h"
#include "util/path_components.h"

namespace tawn::config {

namespace {

// No configuration or pointer file comes near this; a larger one is not read at all.
constexpr std::uint64_t kMaxGitFileBytes = std::uint64_t{100} << 20;

// A file that cannot be read, or is no regular file, counts as absent: the user's configuration
// only adds patterns. A file read is appended to `read`.
std::optional<std::string> read_if_readable(const std::string& path,
                                            std::vector<std::filesystem::path>& read) {
  std::filesystem::path file = util::path_from_text(path);
  auto text = platform::read_regular_file(file, kMaxGitFileBytes);
  if (!text) {
    return std::nullopt;
  }
  read.push_back(std::move(file));
  return std::move(text).value();
}

std::string trim(std::string_view text) {
  // Only space, tab, CR and LF are stripped from both ends; an all-whitespace input gives an empty
  // string.
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) {
    return {};
  }
  const auto end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string lowercase(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The unsigned char cast keeps bytes above 127 from reaching std::tolower as negative values,
    // which it does not accept.
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

std::string resolve_relative(const std::string& dir, const std::string& path) {
  // A path counts as absolute either by util::is_absolute_path or by a leading '/', and is then
  // returned as written; anything else is joined under `dir`.
  return util::is_absolute_path(util::path_from_text(path)) ||
                 (!path.empty() && path.front() == '/')
             ? path
             : join_path(dir, path);
}

// A value after "=": quotes group, backslashes escape, "#" or ";" outside quotes ends it.
std::string parse_value(const std::string& raw) {
  std::string parsed;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // Quotes only toggle state and are not kept. For example, `"a b" # c` gives "a b": the quoted
    // part is copied, the '#' outside the quotes stops the loop, and the trailing space is
    // trimmed.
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
  // An unclosed quote leaves the text untrimmed, including any trailing spaces.
  return quoted ? parsed : trim(parsed);
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
  return util::join_path_text(dir, name);
}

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
    // Only the name between '[' and the first ']' counts. "[Core]" and "[ core ]" switch in_core
    // on, but a subsection such as [core "x"] does not.
    if (stripped[0] == '[') {
      const auto close = stripped.find(']');
      const std::string section = stripped.substr(1, close == std::string::npos ? 0 : close - 1);
      in_core = lowercase(trim(section)) == "core";
      // An unclosed header gives an empty section name, which switches in_core off, and nothing
      // else on that line is read.
      if (close == std::string::npos) {
        continue;
      }
      // Text after ']' on the same line, as in "[core] excludesFile = x", is parsed as a key line
      // of the new section.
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
    // Keys compare case-insensitively, so excludesFile and EXCLUDESFILE both match. Each later
    // match overwrites value, which is how the last one wins.
    if (lowercase(trim(std::string_view(stripped).substr(0, equals))) != "excludesfile") {
      continue;
    }
    value = parse_value(trim(std::string_view(stripped).substr(equals + 1)));
  }
  return value;
}

std::optional<std::string> global_excludes_path(const UserDirectories& user,
                                                std::vector<std::filesystem::path>& read) {
  const std::string& home = user.home;
  // XDG_CONFIG_HOME wins over HOME/.config. With both empty, no XDG file is tried and there is no
  // default git/ignore either.
  const std::string config_dir = !user.xdg_config_home.empty()
                                     ? user.xdg_config_home
                                     : (home.empty() ? "" : join_path(home, ".config"));
  std::vector<std::string> files;
  if (!config_dir.empty()) {
    files.push_back(join_path(config_dir, "git/config"));
  }
  if (!home.empty()) {
    files.push_back(join_path(home, ".gitconfig"));
  }
  std::optional<std::string> setting;
  // The files are read in this order and a later setting overwrites an earlier one, so
  // ~/.gitconfig beats the XDG file.
  for (const std::string& file : files) {
    if (auto text = read_if_readable(file, read)) {
      if (auto value = read_excludes_setting(*text)) {
        setting = std::move(value);
      }
    }
  }
  if (setting) {
    // An explicitly empty setting turns the global file off instead of falling back to git/ignore.
    if (setting->empty()) {
      return std::nullopt;
    }
    // Only a "~/" prefix is expanded, and only when HOME is known; "~/ign" becomes HOME joined
    // with "ign". Forms such as "~" or "~user/x" are returned as written.
    if (setting->rfind("~/", 0) == 0 && !home.empty()) {
      return join_path(home, setting->substr(2));
    }
    return setting;
  }
  if (config_dir.empty()) {
    return std::nullopt;
  }
  return join_path(config_dir, "git/ignore");
}

std::optional<std::string> common_git_dir(const std::string& top,
                                          std::vector<std::filesystem::path>& read) {
  const std::string dot_git = join_path(top, ".git");
  auto status = platform::link_status(util::path_from_text(dot_git));
  // A failed status means `top` is treated as holding no repository.
  if (!status) {
    return std::nullopt;
  }
  std::string git_dir = dot_git;
  if (status->type != platform::FileType::Directory) {
    auto text = read_if_readable(dot_git, read);
    if (!text) {
      return std::nullopt;
    }
    const std::string content = trim(*text);
    // A ".git" that is not a directory must begin with "gitdir:". The trimmed rest after those
    // seven bytes is the git directory, resolved against `top` when it is relative.
    if (content.rfind("gitdir:", 0) != 0) {
      return std::nullopt;
    }
    git_dir = resolve_relative(top, trim(std::string_view(content).substr(7)));
  }
  // "commondir" names the shared directory relative to the git directory. Without that file, the
  // git directory itself is the answer.
  if (auto common = read_if_readable(join_path(git_dir, "commondir"), read)) {
    return resolve_relative(git_dir, trim(*common));
  }
  return git_dir;
}

}  // namespace tawn::config
