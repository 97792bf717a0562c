/*
 * Checks that a user-level git excludes file hides b.py in three modes that walk the tree:
 * --list-files, --explain-path and --suppression-status. The file sits under HOME's
 * .config/git/ignore or under XDG_CONFIG_HOME's git/ignore, and each case passes these through the
 * child's environment.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;
using util::path_text;

// The user's global excludes file, found through HOME or XDG_CONFIG_HOME, reaches the walk of
// every mode that walks.
TEST(UserGitConfiguration, HomeAndXdgConfigHomeReachEveryWalkingMode) {
  TempTree tree;
  // A .git directory at the root, as in a repository.
  tree.mkdir(".git");
  tree.write("a.py", "x = 1\n");
  tree.write("b.py", "x = 1\n");
  TempTree home;
  home.write(".config/git/ignore", "b.py\n");
  TempTree xdg;
  xdg.write("git/ignore", "b.py\n");
  // empty_home holds no config. A case that uses it as HOME can see an excludes file only through
  // XDG_CONFIG_HOME.
  TempTree empty_home;
  struct Case {
    const char* name;
    std::string home;
    std::optional<std::string> xdg;
    bool b_ignored;
  };
  const Case cases[] = {
      {"HOME", path_text(home.root()), std::nullopt, true},
      {"XDG_CONFIG_HOME", path_text(empty_home.root()), path_text(xdg.root()), true},
      {"neither", path_text(empty_home.root()), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.cwd = tree.root();
    // Both variables are set for each case. XDG_CONFIG_HOME takes the case's optional value, which
    // holds nothing in the HOME and neither cases.
    options.env = {{"HOME", c.home}, {"XDG_CONFIG_HOME", c.xdg}};
    const ProcessResult listed = run_tawn({"--list-files"}, options);
    EXPECT_EQ(listed.out, c.b_ignored ? "a.py\n" : "a.py\nb.py\n");
    EXPECT_EQ(listed.exit_code, 0);
    const ProcessResult explained = run_tawn({"--explain-path", "b.py"}, options);
    // explain-path gives why b.py is dropped or kept: ignore-file when hidden, discovered
    // otherwise.
    EXPECT_NE(explained.out.find(c.b_ignored ? "Reasons: ignore-file\n" : "Reasons: discovered\n"),
              std::string::npos)
        << explained.out;
    const ProcessResult status = run_tawn({"--suppression-status"}, options);
    EXPECT_NE(status.out.find(c.b_ignored ? "Files: 1\n" : "Files: 2\n"), std::string::npos)
        << status.out;
  }
}

}  // namespace
}  // namespace tawn
