#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tawn::config {

// Where the user's git configuration lives: the values of HOME and XDG_CONFIG_HOME, empty when
// unset. The caller reads them from the environment; an empty pair means no user files.
struct UserDirectories {
  std::string home;
  std::string xdg_config_home;
};

// The value of core.excludesFile in one git configuration text, if set (the last one wins).
std::optional<std::string> read_excludes_setting(std::string_view text);

// The user's global excludes file: core.excludesFile from the user's git configuration (the
// later of the XDG file and ~/.gitconfig wins, "~/" expanded), else git/ignore in the user's
// config directory; none when the setting is empty or no directory is known. Each
// configuration file read is appended to `read`.
std::optional<std::string> global_excludes_path(const UserDirectories& user,
                                                std::vector<std::filesystem::path>& read);

// The directory that holds info/exclude for the repository whose top level is `top`: its
// ".git" directory, or the one a ".git" file points to, through "commondir" for a worktree.
// None when `top` has no readable ".git". The ".git" file and "commondir", when read, are
// appended to `read`.
std::optional<std::string> common_git_dir(const std::string& top,
                                          std::vector<std::filesystem::path>& read);

// `dir` and `name` joined by one "/".
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace tawn::config
