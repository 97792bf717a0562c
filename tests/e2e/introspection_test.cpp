/*
 * End-to-end checks of the modes that print facts about the tool or the project instead of
 * reporting duplicates: --capabilities, --show-config in text and JSON, and --list-files. Each
 * test builds a temporary tree, runs the tawn binary and, through expect_success, requires exactly
 * the expected stdout, an empty stderr and exit code 0. The one exception is a broken
 * configuration under --show-config, which must fail with 2. Paths in the expected text are built
 * with joined_text and json_escaped so that separators and escaping follow the platform.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// The exact capabilities document; the format and feature lists are in alphabetical order. Every
// capabilities case below expects these same bytes.
const std::string kCapabilities =
    "{\n"
    "  \"schema_version\": 1,\n"
    "  \"tool_version\": \"2.2.0-rc.1\",\n"
    "  \"report_schema_versions\": [\n"
    "    4\n"
    "  ],\n"
    "  \"baseline_schema_versions\": [\n"
    "    1\n"
    "  ],\n"
    "  \"error_schema_versions\": [\n"
    "    1\n"
    "  ],\n"
    "  \"finding_fingerprint_versions\": [\n"
    "    1\n"
    "  ],\n"
    "  \"formats\": [\n"
    "    \"json\",\n"
    "    \"markdown\",\n"
    "    \"sarif\",\n"
    "    \"text\"\n"
    "  ],\n"
    "  \"features\": [\n"
    "    \"baseline-prune\",\n"
    "    \"baseline-status\",\n"
    "    \"focus\",\n"
    "    \"keep-going\",\n"
    "    \"multi-report\",\n"
    "    \"no-fail-on-findings\",\n"
    "    \"stdin-path\",\n"
    "    \"workers-auto\"\n"
    "  ]\n"
    "}\n";

// Requires the exact stdout, no stderr at all and exit code 0.
void expect_success(const ProcessResult& result, const std::string& out) {
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(Capabilities, SameDocumentWhateverElseIsGivenOrBroken) {
  TempTree tree;
  // Neither a broken configuration nor option checks that would fail are looked at.
  tree.write("pyproject.toml", "[tool.tawn]\nmin-lines = \"many\"\n");
  tree.write("a.py", "x = (\n");
  // Each case adds options that would otherwise conflict, fail validation or name a scan root that
  // does not exist.
  const std::vector<std::vector<std::string>> cases = {
      {"--capabilities"},
      {"--capabilities", "--summary-only", "--format", "sarif"},
      {"--capabilities", "--json", "--color", "always"},
      {"--capabilities", "missing-directory"},
      {"--capabilities", "--fail-on-stale", "--show-source"},
  };
  for (const auto& args : cases) {
    // The last argument differs in every case, so it labels the failure.
    SCOPED_TRACE(args.back());
    expect_success(run_tawn(args, RunOptions{tree.root(), {}, {}}), kCapabilities);
  }
}

TEST(ShowConfig, TextShowsTheFileSettingsAndTheBaselineUnderTheRoot) {
  TempTree tree;
  // Non-default values for min-lines, ignore-comments and hidden; keys left out must show their
  // defaults.
  tree.write("pyproject.toml",
             "[tool.tawn]\n"
             "min-lines = 6\n"
             "ignore-comments = false\n"
             "hidden = true\n"
             "exclude = [\"z*\", \"build/\"]\n"
             "baseline = \"debt.json\"\n");
  const std::string root = tree.root().string();
  // The configuration path and the baseline are printed joined to the root, while exclude patterns
  // keep the order the file gives them.
  expect_success(run_tawn({"--show-config", root}),
                 "Project root: " + root +
                     "\n"
                     "Configuration: " +
                     testing::joined_text(root, "pyproject.toml") +
                     "\n"
                     "Min lines: 6\n"
                     "Ignore comments: false\n"
                     "Ignore docstrings: true\n"
                     "Ignore imports: true\n"
                     "Ignore signatures: true\n"
                     "Same-file detection: true\n"
                     "Hidden files: true\n"
                     "Exclude:\n"
                     "  z*\n"
                     "  build/\n"
                     "Baseline: " +
                     testing::joined_text(root, "debt.json") + "\n");
}

TEST(ShowConfig, CommandLineBaselineAndExcludesReplaceTheConfiguredOnes) {
  TempTree tree;
  tree.write("pyproject.toml",
             "[tool.tawn]\n"
             "exclude = [\"configured\"]\n"
             "baseline = \"debt.json\"\n");
  const std::string root = tree.root().string();
  // Command-line values for the baseline, excludes, min-lines and same-file detection on top of a
  // configuration that sets a baseline and an exclude.
  const auto result = run_tawn({"--show-config",
                                root,
                                "--baseline",
                                "other/./b.json",
                                "--exclude",
                                "b*",
                                "--exclude",
                                "a*",
                                "--min-lines",
                                "9",
                                "--no-same-file"});
  // A baseline from the command line is printed as typed: it is not joined to the root and "./" is
  // kept. The two excludes replace the configured one rather than extending it, in the order
  // given.
  expect_success(result,
                 "Project root: " + root +
                     "\nConfiguration: " + testing::joined_text(root, "pyproject.toml") +
                     "\n"
                     "Min lines: 9\n"
                     "Ignore comments: true\n"
                     "Ignore docstrings: true\n"
                     "Ignore imports: true\n"
                     "Ignore signatures: true\n"
                     "Same-file detection: false\n"
                     "Hidden files: false\n"
                     "Exclude:\n"
                     "  b*\n"
                     "  a*\n"
                     "Baseline: other/./b.json\n");
}

TEST(ShowConfig, ConfigurationLineWithoutAFile) {
  TempTree tree;
  tree.write("pyproject.toml", "[tool.tawn]\nmin-lines = 7\n");
  tree.mkdir("bare");
  const std::string root = tree.root().string();
  // The bare folder has no pyproject.toml, so a project rooted there finds no configuration.
  const std::string bare = testing::joined_text(root, "bare");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string project_root;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"disabled", {"--show-config", "--no-config", root}, root, "disabled (--no-config)"},
      {"none", {"--show-config", "--project-root", bare}, bare, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No working folder is set because every path in the arguments is absolute.
    const auto result = run_tawn(c.args);
    // Without a configuration the excludes print as "none" and the baseline as "disabled".
    expect_success(result,
                   "Project root: " + c.project_root + "\nConfiguration: " + c.line +
                       "\n"
                       "Min lines: 4\n"
                       "Ignore comments: true\n"
                       "Ignore docstrings: true\n"
                       "Ignore imports: true\n"
                       "Ignore signatures: true\n"
                       "Same-file detection: true\n"
                       "Hidden files: false\n"
                       "Exclude: none\n"
                       "Baseline: disabled\n");
  }
}

// Object keys come out sorted at both levels, but the exclude array keeps its configured order,
// with z* before a*.
TEST(ShowConfig, JsonKeysSortedAtEveryLevel) {
  TempTree tree;
  tree.write("pyproject.toml",
             "[tool.tawn]\n"
             "same-file = false\n"
             "exclude = [\"z*\", \"a*\"]\n"
             "baseline = \"debt.json\"\n");
  const std::string root = tree.root().string();
  // --json selects the JSON form here; the next test uses --format json instead.
  expect_success(run_tawn({"--show-config", "--json", root}),
                 "{\n"
                 "  \"baseline\": \"" +
                     testing::json_escaped(testing::joined_text(root, "debt.json")) +
                     "\",\n"
                     "  \"configuration\": {\n"
                     "    \"path\": \"" +
                     testing::json_escaped(testing::joined_text(root, "pyproject.toml")) +
                     "\",\n"
                     "    \"status\": \"file\"\n"
                     "  },\n"
                     "  \"project_root\": \"" +
                     testing::json_escaped(root) +
                     "\",\n"
                     "  \"schema_version\": 1,\n"
                     "  \"settings\": {\n"
                     "    \"exclude\": [\n"
                     "      \"z*\",\n"
                     "      \"a*\"\n"
                     "    ],\n"
                     "    \"hidden\": false,\n"
                     "    \"ignore_comments\": true,\n"
                     "    \"ignore_docstrings\": true,\n"
                     "    \"ignore_imports\": true,\n"
                     "    \"ignore_signatures\": true,\n"
                     "    \"min_lines\": 4,\n"
                     "    \"same_file\": false\n"
                     "  }\n"
                     "}\n");
}

TEST(ShowConfig, JsonWithoutConfigurationHasNullsAndEmptyExclude) {
  TempTree tree;
  tree.write("pyproject.toml", "[tool.tawn]\nbaseline = \"debt.json\"\n");
  const std::string root = tree.root().string();
  // With --no-config the baseline named in the file is ignored, the path is null and exclude is an
  // empty array, not "none".
  expect_success(run_tawn({"--show-config", "--format", "json", "--no-config", root}),
                 "{\n"
                 "  \"baseline\": null,\n"
                 "  \"configuration\": {\n"
                 "    \"path\": null,\n"
                 "    \"status\": \"disabled\"\n"
                 "  },\n"
                 "  \"project_root\": \"" +
                     testing::json_escaped(root) +
                     "\",\n"
                     "  \"schema_version\": 1,\n"
                     "  \"settings\": {\n"
                     "    \"exclude\": [],\n"
                     "    \"hidden\": false,\n"
                     "    \"ignore_comments\": true,\n"
                     "    \"ignore_docstrings\": true,\n"
                     "    \"ignore_imports\": true,\n"
                     "    \"ignore_signatures\": true,\n"
                     "    \"min_lines\": 4,\n"
                     "    \"same_file\": true\n"
                     "  }\n"
                     "}\n");
}

TEST(ShowConfig, StopsBeforeTheVirtualSourceAndDiscovery) {
  TempTree tree;
  // A missing scan root would fail discovery; the display comes first.
  const auto result = run_tawn({"--show-config",
                                "--no-config",
                                "--project-root",
                                tree.root().string(),
                                tree.root().string(),
                                (tree.root() / "missing").string()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
}

TEST(ShowConfig, BrokenConfigurationIsAnError) {
  TempTree tree;
  tree.write("pyproject.toml", "[tool.tawn]\nmin-lines = \"many\"\n");
  // Unlike --capabilities, --show-config loads the configuration, so an invalid min-lines fails
  // the run.
  const auto result = run_tawn({"--show-config", tree.root().string()});
  EXPECT_EQ(result.out, "");
  // Only the prefix is fixed; the rest of the message comes from configuration loading.
  EXPECT_TRUE(result.err.starts_with("error: failed to load configuration: ")) << result.err;
  EXPECT_EQ(result.exit_code, 2);
}

// Order is by the path text: "a.b/c.py" sorts before "a/b.py" because "." comes before "/",
// whereas ordering by components would put "a" before "a.b".
TEST(ListFiles, SortedOnTheTextsNotInPathOrder) {
  TempTree tree;
  // The tree mixes listable files with ones that are not listed: notes.txt, and .hidden.py because
  // hidden files are off by default; the .pyi file is listed.
  tree.write("pyproject.toml", "");
  tree.write("a/b.py", "");
  tree.write("a.b/c.py", "");
  tree.write("a/z.pyi", "");
  tree.write("a/notes.txt", "");
  tree.write(".hidden.py", "");
  const RunOptions in_tree{tree.root(), {}, {}};
  // The text form has one line per file; the JSON form below is an array of the same paths in the
  // same order.
  expect_success(run_tawn({"--list-files"}, in_tree), "a.b/c.py\na/b.py\na/z.pyi\n");
  expect_success(run_tawn({"--list-files", "--json"}, in_tree),
                 "[\n"
                 "  \"a.b/c.py\",\n"
                 "  \"a/b.py\",\n"
                 "  \"a/z.pyi\"\n"
                 "]\n");
}

TEST(ListFiles, EmptyProjectPrintsNothingOrAnEmptyArray) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  // A tree with no Python files prints nothing in text, but JSON still gives an empty array.
  tree.write("readme.txt", "");
  const RunOptions in_tree{tree.root(), {}, {}};
  expect_success(run_tawn({"--list-files"}, in_tree), "");
  expect_success(run_tawn({"--list-files", "--json"}, in_tree), "[]\n");
}

TEST(ListFiles, FileOutsideTheProjectRootListsItsPlainPath) {
  TempTree tree;
  tree.write("project/pyproject.toml", "");
  tree.write("project/inside.py", "");
  const auto outside = tree.write("elsewhere/outside.py", "");
  // A file outside the project root is listed under its full path because it has no path relative
  // to the root.
  const auto result = run_tawn({"--list-files",
                                "--project-root",
                                tree.path("project").string(),
                                tree.path("project").string(),
                                outside.string()});
  // "/" sorts before any letter, so the absolute path comes first.
  expect_success(result, outside.string() + "\ninside.py\n");
}

TEST(ListFiles, HonoursExcludesAndStopsBeforeReadingSources) {
  TempTree tree;
  // Everything under gen/ is excluded, so made.py must not appear.
  tree.write("pyproject.toml", "[tool.tawn]\nexclude = [\"gen/\"]\n");
  tree.write("gen/made.py", "");
  // Listing does not read or parse sources, so this file is listed even though it cannot be
  // parsed.
  tree.write("broken.py", "def (:\n");
#ifdef _WIN32
  // Windows names are UTF-16: none is a byte string that is not UTF-8.
  const std::string byte_name_line;
#else
  // A stray byte, then a character cut short after two of its three bytes.
  tree.write(
      "\xff\xe2\x82"
      "bad.py",
      "");
  // A name that is not UTF-8 has no project-relative form: it lists as its whole path,
  // with one U+FFFD per ill-formed sequence, and "/" sorts first.
  const std::string byte_name_line = tree.root().string() +
                                     "/./\xef\xbf\xbd\xef\xbf\xbd"
                                     "bad.py\n";
#endif
  // The file that does not parse is listed.
  expect_success(run_tawn({"--list-files"}, RunOptions{tree.root(), {}, {}}),
                 byte_name_line + "broken.py\n");
}

}  // namespace
}  // namespace tawn
