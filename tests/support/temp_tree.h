#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tawn::testing {

// A fresh directory under the system's temporary folder, removed when the object dies unless
// the test failed (then it is kept for a look, and its path is printed).
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // `relative` (here and below) is the name's bytes: on Windows UTF-8 text. The result has the
  // system's separators, as the program writes the paths it builds.
  std::filesystem::path path(std::string_view relative) const;

  // Writes `content` to `relative` (parents created) and returns the full path.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;
  // Creates the directory `relative` (parents created) and returns the full path.
  std::filesystem::path mkdir(std::string_view relative) const;
  // Creates a symbolic link at `relative` pointing to `target` (as written).
  std::filesystem::path symlink(std::string_view target, std::string_view relative) const;
#ifndef _WIN32
  // Binds a listening Unix socket at `relative` and returns its descriptor, -1 on failure; the
  // caller closes it.
  int bind_socket(std::string_view relative) const;
#endif

 private:
  std::filesystem::path root_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The names of the entries of `directory`, sorted bytewise.
std::vector<std::string> entry_names(const std::filesystem::path& directory);

}  // namespace tawn::testing
