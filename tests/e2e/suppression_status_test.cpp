/*
 * Runs the tawn binary in a temporary project with --suppression-status and checks its standard
 * output, standard error and exit code. Most tests call write_project, which writes lib.py and
 * pkg/mod.py. In pkg/mod.py, the first disable region hides a copy of lib.py's function and the
 * second hides unique code, so the audit sees one active and one stale suppression. kStatusText
 * and kStatusJson are the exact texts for that audit; tests compare against them whether output
 * goes to standard output or to --report files. The remaining tests change settings, inputs or
 * flags and check that counts, exit codes or error messages follow.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// kModule repeats this function inside its first disable region, and that copy is what makes the
// region active.
constexpr const char* kShared =
    "def shared(x):\n"
    "    total = x + 1\n"
    "    total = total * 2\n"
    "    total = total - 3\n"
    "    return total\n";

// pkg/mod.py: lines 3-9 hide a copy of lib.py's function (active); line 12 on hides unique
// code (stale).
constexpr const char* kModule =
    "import os\n"
    "\n"
    "# tawn: disable\n"
    "def shared(x):\n"
    "    total = x + 1\n"
    "    total = total * 2\n"
    "    total = total - 3\n"
    "    return total\n"
    "# tawn: enable\n"
    "\n"
    "\n"
    "# tawn: disable\n"
    "print(os.sep)\n";

// Both files go under one root so the audit compares them. The nested module also shows that
// region paths print relative to the root, with "/" separators.
void write_project(const TempTree& tree) {
  tree.write("lib.py", kShared);
  tree.write("pkg/mod.py", kModule);
}

// Runs from the tree's root, so a run with no input argument audits the tree, and relative report
// destinations land inside it.
ProcessResult run_in(const TempTree& tree, std::vector<std::string> args) {
  RunOptions options;
  options.cwd = tree.root();
  return run_tawn(args, options);
}

// Text form of the same audit, built by a shared helper so other tests can compare against it.
const std::string kStatusText = testing::mod_py_suppression_status(2);

const std::string kStatusJson =
    "{\n"
    "  \"schema_version\": 1,\n"
    "  \"tool_version\": \"2.2.0-rc.1\",\n"
    "  \"files\": 2,\n"
    "  \"analysis\": {\n"
    "    \"min_lines\": 4,\n"
    "    \"ignore_comments\": true,\n"
    "    \"ignore_docstrings\": true,\n"
    "    \"ignore_imports\": true,\n"
    "    \"ignore_signatures\": true,\n"
    "    \"same_file\": true,\n"
    "    \"hidden\": false,\n"
    "    \"exclude\": [],\n"
    "    \"ignore_files\": true\n"
    "  },\n"
    "  \"summary\": {\n"
    "    \"total\": 2,\n"
    "    \"active\": 1,\n"
    "    \"stale\": 1\n"
    "  },\n"
    "  \"regions\": [\n"
    "    {\n"
    "      \"path\": \"pkg/mod.py\",\n"
    "      \"start_line\": 3,\n"
    "      \"end_line\": 9,\n"
    "      \"termination\": \"enable\",\n"
    "      \"status\": \"active\"\n"
    "    },\n"
    "    {\n"
    "      \"path\": \"pkg/mod.py\",\n"
    "      \"start_line\": 12,\n"
    "      \"end_line\": null,\n"
    "      \"termination\": \"eof\",\n"
    "      \"status\": \"stale\"\n"
    "    }\n"
    "  ]\n"
    "}\n";

// Compares the whole text, so any extra line, such as a timing line, fails. A stale region without
// --fail-on-stale still exits 0.
TEST(SuppressionStatusTest, TextWithoutTimingLine) {
  TempTree tree;
  write_project(tree);
  const ProcessResult result = run_in(tree, {"--suppression-status"});
  EXPECT_EQ(result.out, kStatusText);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(SuppressionStatusTest, JsonOnStandardOutput) {
  TempTree tree;
  write_project(tree);
  // Three spellings of JSON output must print byte-identical JSON; the last also gives explicit
  // workers and an input path. args.back() labels which spelling failed.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--suppression-status", "--json"},
           {"--suppression-status", "--format", "json"},
           {"--suppression-status", "--json", "--workers", "3", "."},
       }) {
    const ProcessResult result = run_in(tree, args);
    EXPECT_EQ(result.out, kStatusJson) << args.back();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(SuppressionStatusTest, FailOnStaleExitCode) {
  TempTree stale;
  write_project(stale);
  TempTree clean;
  clean.write("lib.py", kShared);
  // The clean tree wraps an exact copy of lib.py's function in disable/enable, so its only region
  // is active.
  clean.write("copy.py", std::string("# tawn: disable\n") + kShared + "# tawn: enable\n");
  struct Case {
    const char* name;
    const TempTree& tree;
    bool fail_on_stale;
    int exit_code;
  };
  // A stale region changes the exit code only when --fail-on-stale is given. With only active
  // regions, the flag leaves the code at 0.
  const Case cases[] = {
      {"stale without the flag", stale, false, 0},
      {"stale with the flag", stale, true, 1},
      {"only active with the flag", clean, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--suppression-status"};
    if (c.fail_on_stale) {
      args.push_back("--fail-on-stale");
    }
    const ProcessResult result = run_in(c.tree, args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.err, "");
  }
}

TEST(SuppressionStatusTest, JsonReportFileWithTextOutput) {
  TempTree tree;
  write_project(tree);
  // old.json already exists with other content, so the run must overwrite it rather than fail or
  // keep it.
  tree.write("out/old.json", "old");
  const ProcessResult result = run_in(tree,
                                      {"--suppression-status",
                                       "--fail-on-stale",
                                       "--report",
                                       "json=out/status.json",
                                       "--report",
                                       "json=out/old.json"});
  EXPECT_EQ(result.out, kStatusText);
  EXPECT_EQ(result.err, "");
  // Both reports are written, yet the exit code is 1, from --fail-on-stale and the stale region.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(read_file(tree.path("out/status.json")), kStatusJson);
  EXPECT_EQ(read_file(tree.path("out/old.json")), kStatusJson);
  // Exactly two entries in out/, so the run creates nothing beside the two reports.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.path("out")),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(SuppressionStatusTest, SettingsReachTheAudit) {
  TempTree tree;
  write_project(tree);
  // .ignore hides ignored.py, whose one disable region hides no duplicate.
  tree.write(".ignore", "ignored.py\n");
  tree.write("ignored.py", "# tawn: disable\nx = 1\n");
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string counts;
  };
  const Case cases[] = {
      {"defaults", {}, "Files: 2\nTotal suppressions: 2\nActive suppressions: 1\n"},
      {"longer min-lines hides the copy",
       {"--min-lines", "5"},
       "Files: 2\nTotal suppressions: 2\nActive suppressions: 0\n"},
      {"ignore files off audits the ignored file",
       {"--no-ignore-files"},
       "Files: 3\nTotal suppressions: 3\nActive suppressions: 1\n"},
      {"excluded package", {"--exclude", "pkg/"}, "Files: 1\nTotal suppressions: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--suppression-status"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult result = run_in(tree, args);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Substring match, so each case pins only the count lines it lists.
    EXPECT_NE(result.out.find(c.counts), std::string::npos) << result.out;
  }
  // Written after the loop, so the earlier cases ran without it. Here min-lines comes from
  // pyproject.toml alone and must show up in the analysis block and drop active to 0.
  tree.write("pyproject.toml", "[tool.tawn]\nmin-lines = 5\n");
  const ProcessResult configured = run_in(tree, {"--suppression-status", "--json"});
  EXPECT_NE(configured.out.find("\"min_lines\": 5,"), std::string::npos) << configured.out;
  EXPECT_NE(configured.out.find("\"active\": 0,"), std::string::npos) << configured.out;
  const ProcessResult no_ignore =
      run_in(tree, {"--suppression-status", "--json", "--no-ignore-files"});
  // The trailing newline pins ignore_files as the last field of the analysis block.
  EXPECT_NE(no_ignore.out.find("\"ignore_files\": false\n"), std::string::npos) << no_ignore.out;
}

TEST(SuppressionStatusTest, ProjectWithoutPythonFiles) {
  TempTree tree;
  tree.write("README.txt", "nothing here\n");
  // With no Python files, the audit prints the empty status for 0 files. --fail-on-stale still
  // exits 0 because nothing is stale.
  const ProcessResult result = run_in(tree, {"--suppression-status", "--fail-on-stale"});
  EXPECT_EQ(result.out, testing::empty_suppression_status(0));
  EXPECT_EQ(result.exit_code, 0);
}

TEST(SuppressionStatusTest, UsageErrors) {
  TempTree tree;
  write_project(tree);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--suppression-status", "--capabilities"},
       "--capabilities is not valid with --suppression-status"},
      {{"--suppression-status", "--format", "sarif"},
       "--suppression-status supports only text or JSON output"},
      {{"--suppression-status", "--format", "markdown"},
       "--suppression-status supports only text or JSON output"},
      {{"--suppression-status", "--report", "text=status.txt"}, testing::kSuppressionStatusReports},
  };
  // Each usage error must leave standard output empty, print one error line and exit 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult result = run_in(tree, c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + c.message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  // The rejected text report must not have been created.
  EXPECT_FALSE(std::filesystem::exists(tree.path("status.txt")));
}

TEST(SuppressionStatusTest, UnreadableSourceEndsWithoutAudit) {
  TempTree tree;
  write_project(tree);
  // bad.py holds a byte that reading fails on, and the whole audit must stop rather than skip the
  // file.
  tree.write("pkg/bad.py", "x = '\xff'\n");
  // One worker and four workers must report the same failure.
  for (const char* workers : {"1", "4"}) {
    SCOPED_TRACE(workers);
    const ProcessResult text = run_in(tree, {"--suppression-status", "--workers", workers});
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("error: failed to read "), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("bad.py"), std::string::npos) << text.err;
    EXPECT_EQ(text.exit_code, 2);

    // In JSON mode the failure is an entry on standard output, with kind read and the relative
    // path. Standard error stays empty, and the exit code is still 2.
    const ProcessResult json =
        run_in(tree, {"--suppression-status", "--json", "--workers", workers});
    EXPECT_EQ(json.err, "");
    EXPECT_NE(json.out.find("\"kind\": \"read\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"path\": \"pkg/bad.py\""), std::string::npos) << json.out;
    EXPECT_EQ(json.exit_code, 2);
  }
}

TEST(SuppressionStatusTest, UnwritableReportFails) {
  TempTree tree;
  write_project(tree);
  // The destination's directory does not exist, so opening it fails, and the run must not create
  // that directory.
  const ProcessResult result =
      run_in(tree, {"--suppression-status", "--report", "json=missing/status.json"});
  EXPECT_EQ(result.out, "");
  // rfind from position 0 matches only at the start, so this checks the prefix and leaves the
  // system's reason text free.
  EXPECT_EQ(result.err.rfind("error: failed to open report destination missing/status.json: ", 0),
            0u)
      << result.err;
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists(tree.path("missing")));
}

}  // namespace
}  // namespace tawn
