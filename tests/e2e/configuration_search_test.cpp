/*
 * Checks which directories the binary takes pyproject.toml settings from when the scanned path is
 * not the working directory, and that a configuration too deeply nested fails with an error rather
 * than a crash. Each test builds a TempTree and runs tawn from a directory inside it through
 * RunOptions. It then reads either the header of --show-config or the JSON report. Header
 * comparisons cut the output at "\nIgnore comments", so only the project root, the configuration
 * file and the minimum line count are compared.
 */
#include <string>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// `cd p/sub; tawn ..`: the settings of a child of the scanned directory must not configure the
// scan; only the start directory and the directories above it are searched.
TEST(ConfigurationSearch, ParentArgumentNeverReadsTheChildItStartedIn) {
  TempTree tree;
  tree.write("p/sub/pyproject.toml", "[tool.tawn]\nmin-lines = 50\n");
  tree.write("p/a.py", e2e::kAlpha);
  tree.write("p/b.py", e2e::kBeta);
  const RunOptions in_sub{tree.path("p/sub"), {}, {}};

  const auto config = run_tawn({"--show-config", ".."}, in_sub);
  EXPECT_EQ(config.err, "");
  EXPECT_EQ(config.exit_code, 0);
  EXPECT_EQ(
      config.out.substr(0, config.out.find("\nIgnore comments")),
      "Project root: " + testing::joined_text(tree.root(), testing::native_separators("p/sub/..")) +
          "\nConfiguration: none\nMin lines: 4");

  const auto scan = run_tawn({"--json", ".."}, in_sub);
  EXPECT_EQ(scan.err, "");
  // The scan must agree with the header: it reports a min_lines of 4 and finds one duplicate
  // group, so it exits 1.
  EXPECT_EQ(scan.exit_code, 1);
  EXPECT_NE(scan.out.find("\"min_lines\": 4,"), std::string::npos) << scan.out;
  EXPECT_NE(scan.out.find("\"duplicate_groups\": 1,"), std::string::npos) << scan.out;
}

TEST(ConfigurationSearch, ParentOfADotDotStartIsSearchedNext) {
  TempTree tree;
  tree.write("p/pyproject.toml", "[tool.tawn]\nmin-lines = 7\n");
  tree.write("p/mid/sub/pyproject.toml", "[tool.tawn]\nmin-lines = 3\n");
  const auto config = run_tawn({"--show-config", ".."}, RunOptions{tree.path("p/mid/sub"), {}, {}});
  EXPECT_EQ(config.err, "");
  EXPECT_EQ(config.exit_code, 0);
  EXPECT_EQ(config.out.substr(0, config.out.find("\nIgnore comments")),
            "Project root: " + tree.path("p").string() + "\nConfiguration: " +
                testing::joined_text(tree.path("p"), "pyproject.toml") + "\nMin lines: 7");
}

// A pyproject.toml in any directory above ends every run there; nesting too deep for the TOML
// reader must give its positioned error, not bring the process down.
TEST(ConfigurationSearch, DeeplyNestedPyprojectAboveIsAParseError) {
  // A dotted key of 50000 parts, far beyond the 500 levels of nesting named in the expected error.
  std::string parts = "a";
  for (int i = 1; i < 50000; ++i) {
    parts += ".a";
  }
  // The same depth is reached three ways: a table header, a dotted key inside a table, and a key
  // inside an inline table.
  const std::string texts[] = {
      "[" + parts + "]\n",
      "[project]\n" + parts + " = 1\n",
      "x = {" + parts + " = 1}\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    TempTree tree;
    tree.write("pyproject.toml", text);
    tree.write("sub/a.py", "x = 1\n");
    // Only sub is scanned, so the pyproject.toml at the root is found by searching upward from
    // sub.
    const auto result = run_tawn({"sub"}, RunOptions{tree.root(), {}, {}});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    const std::string prefix =
        "error: failed to load configuration: failed to parse configuration " +
        testing::quoted(tree.path("pyproject.toml").string()) + ": TOML parse error at line ";
    EXPECT_EQ(result.err.substr(0, prefix.size()), prefix);
    // The error must end with the reader's caret line and its nesting message. Because the quoted
    // line is huge, a failure prints only the last 200 characters of standard error.
    EXPECT_TRUE(
        result.err.ends_with("^\ntoo many nested tables and arrays (more than 500 levels)\n"))
        << result.err.substr(result.err.size() - std::min<std::size_t>(result.err.size(), 200));
  }
}

}  // namespace
}  // namespace tawn
