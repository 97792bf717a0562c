/*
 * Runs the tawn binary in a temporary project tree and compares its standard output, standard
 * error and exit code with fixed report texts. The fixture writes an empty pyproject.toml so the
 * tree counts as the project root. scan runs the binary from that root and masks the timing line,
 * which is why expected texts pass through timed(). The exit codes under test are 0 for a clean
 * run or for findings under --no-fail-on-findings, 1 for findings, and 2 for source failures and
 * option errors. Tests that make a source unreadable differ by platform: POSIX uses modes and
 * /proc, while Windows holds the file open unshared.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#ifdef _WIN32
#include "platform/os_error.h"
#endif
#ifndef _WIN32
#include "support/as_other_user.h"
#endif
#include "support/expected_texts.h"
#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using e2e::kAlpha;
using e2e::kBeta;
using testing::kCrossFileBreakdownAndHotspots;
using testing::kCrossFileBreakdownAndHotspotsColored;
using testing::kCrossFileFindings;
using testing::mask_timing;
using testing::ProcessResult;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

constexpr const char* kSameFile =
    "def one(x):\n"
    "    total = x + 1\n"
    "    total = total * 2\n"
    "    total = total - 3\n"
    "    return total\n"
    "\n"
    "\n"
    "def two(x):\n"
    "    total = x + 1\n"
    "    total = total * 2\n"
    "    total = total - 3\n"
    "    return total\n";
// The body of q1 matches both functions in kQuarterTwice. With h1.py holding kQuarterTwice and
// h2.py holding this, the group has 3 occurrences across 2 files and is reported as hybrid.
constexpr const char* kQuarter =
    "def q1(v):\n"
    "    value = v * 10\n"
    "    value = value + 20\n"
    "    value = value // 30\n"
    "    print(value)\n";
constexpr const char* kQuarterTwice =
    "def q1(v):\n"
    "    value = v * 10\n"
    "    value = value + 20\n"
    "    value = value // 30\n"
    "    print(value)\n"
    "\n"
    "\n"
    "def q2(v):\n"
    "    value = v * 10\n"
    "    value = value + 20\n"
    "    value = value // 30\n"
    "    print(value)\n";

// The text report of kAlpha in a.py and kBeta in b.py.
const std::string kCrossFileSummary =
    "Summary\n"
    "\n"
    "┌───────────────────────┬─────────────┐\n"
    "│ Files analyzed        │           2 │\n"
    "│ Files with duplicates │ 2 (100.00%) │\n"
    "│ Source lines          │          10 │\n"
    "│ Analyzed lines        │           8 │\n"
    "│ Duplicate groups      │           1 │\n"
    "│ Occurrences           │           2 │\n"
    "│ Duplicate lines       │           4 │\n"
    "│ Duplication           │      50.00% │\n"
    "└───────────────────────┴─────────────┘\n"
    "\n" +
    kCrossFileBreakdownAndHotspots;
// The full text report is the findings followed by the summary tables, so --summary-only output
// equals the tail of this string.
const std::string kCrossFileReport = kCrossFileFindings + kCrossFileSummary;
// The same under --keep-going when two more sources fail.
const std::string kCrossFileWithTwoFailures =
    kCrossFileFindings + "Scan incomplete: 2 source processing errors.\n\n" + kCrossFileSummary;
// The same report with ANSI styling around labels and values. Padding and table borders stay
// outside the escapes, so the columns line up with the plain report.
const std::string kCrossFileColored =
    "\x1b[1m\x1b[33mDUP001\x1b[0m \x1b[1m\x1b[31m4 duplicated lines\x1b[0m\n"
    "\x1b[1mContext:\x1b[0m \x1b[1m\x1b[35mexecutable\x1b[0m\n"
    "\x1b[1mScope:\x1b[0m \x1b[1m\x1b[35mfunction\x1b[0m\n"
    "\x1b[1mOccurrences:\x1b[0m \x1b[1m2\x1b[0m across \x1b[1m2\x1b[0m files "
    "\x1b[1m\x1b[34m(cross-file)\x1b[0m\n"
    "\n"
    "  \x1b[1m\x1b[36ma.py\x1b[0m\x1b[36m:2-5\x1b[0m\n"
    "  \x1b[1m\x1b[36mb.py\x1b[0m\x1b[36m:2-5\x1b[0m\n"
    "\n"
    "\x1b[1mSummary\x1b[0m\n"
    "\n"
    "┌───────────────────────┬─────────────┐\n"
    "│ Files analyzed        │           2 │\n"
    "│ Files with duplicates │ \x1b[1m2 (100.00%)\x1b[0m │\n"
    "│ Source lines          │          10 │\n"
    "│ Analyzed lines        │           8 │\n"
    "│ Duplicate groups      │           \x1b[1m\x1b[31m1\x1b[0m │\n"
    "│ Occurrences           │           \x1b[1m\x1b[38;5;208m2\x1b[0m │\n"
    "│ Duplicate lines       │           \x1b[1m\x1b[31m4\x1b[0m │\n"
    "│ Duplication           │      \x1b[1m50.00%\x1b[0m │\n"
    "└───────────────────────┴─────────────┘\n"
    "\n" +
    kCrossFileBreakdownAndHotspotsColored;

// Appends the masked timing line that scan's mask_timing leaves in place of the real time. Only
// text reports of runs without source failures end with it.
std::string timed(const std::string& report) {
  return report + testing::kMaskedTimingLine;
}

class AnalysisRunTest : public ::testing::Test {
 protected:
  // An empty pyproject.toml makes the tree the project root.
  AnalysisRunTest() { tree_.write("pyproject.toml", ""); }

  // Takes options by value so the working directory can be overwritten with the tree root. Only
  // standard output is masked, because the timing line appears there.
  ProcessResult scan(const std::vector<std::string>& args, RunOptions options = {}) const {
    options.cwd = tree_.root();
    ProcessResult result = run_tawn(args, options);
    result.out = mask_timing(result.out);
    return result;
  }

  // Checks all three results, so a wrong exit code is reported even when the texts match.
  void expect_run(const ProcessResult& result,
                  const std::string& out,
                  const std::string& err,
                  int exit_code) const {
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.exit_code, exit_code);
  }

  void write_cross_file() const {
    tree_.write("a.py", kAlpha);
    tree_.write("b.py", kBeta);
  }

  // A fresh tree for each test, so files written by one test never reach another.
  TempTree tree_;
};

// A one-line file has nothing to group, so the run exits 0 with the plain summary.
TEST_F(AnalysisRunTest, NoFindings) {
  tree_.write("a.py", "x = 1\n");
  const std::string expected =
      "No duplicate code found.\n"
      "\n"
      "Summary\n"
      "\n"
      "┌───────────────────────┬───────────┐\n"
      "│ Files analyzed        │         1 │\n"
      "│ Files with duplicates │ 0 (0.00%) │\n"
      "│ Source lines          │         1 │\n"
      "│ Analyzed lines        │         1 │\n"
      "│ Duplicate groups      │         0 │\n"
      "│ Occurrences           │         0 │\n"
      "│ Duplicate lines       │         0 │\n"
      "│ Duplication           │     0.00% │\n"
      "└───────────────────────┴───────────┘\n";
  expect_run(scan({}), timed(expected), "", 0);
}

TEST_F(AnalysisRunTest, FindingsInTwoFiles) {
  write_cross_file();
  // Findings alone make the exit code 1, while --no-fail-on-findings keeps the same report and
  // exits 0.
  expect_run(scan({}), timed(kCrossFileReport), "", 1);
  expect_run(scan({"--no-fail-on-findings"}), timed(kCrossFileReport), "", 0);
}

TEST_F(AnalysisRunTest, SameFileAndHybridGroups) {
  tree_.write("s.py", kSameFile);
  tree_.write("h1.py", kQuarterTwice);
  tree_.write("h2.py", kQuarter);
  // The counts fit duplicate lines = lines × (occurrences − 1), so 4×2 + 4×1 = 12, and 12 of the
  // 20 analyzed lines is 60.00%. Hotspots list h1.py and s.py, both with 2 occurrences, before
  // h2.py with 1.
  const std::string expected =
      "DUP001 4 duplicated lines\n"
      "Context: executable\n"
      "Scope: function\n"
      "Occurrences: 3 across 2 files (hybrid)\n"
      "\n"
      "  h1.py:2-5\n"
      "  h1.py:9-12\n"
      "  h2.py:2-5\n"
      "\n"
      "DUP001 4 duplicated lines\n"
      "Context: executable\n"
      "Scope: function\n"
      "Occurrences: 2 across 1 file (same-file)\n"
      "\n"
      "  s.py:2-5\n"
      "  s.py:9-12\n"
      "\n"
      "Summary\n"
      "\n"
      "┌───────────────────────┬─────────────┐\n"
      "│ Files analyzed        │           3 │\n"
      "│ Files with duplicates │ 3 (100.00%) │\n"
      "│ Source lines          │          29 │\n"
      "│ Analyzed lines        │          20 │\n"
      "│ Duplicate groups      │           2 │\n"
      "│ Occurrences           │           5 │\n"
      "│ Duplicate lines       │          12 │\n"
      "│ Duplication           │      60.00% │\n"
      "└───────────────────────┴─────────────┘\n"
      "\n"
      "Breakdown\n"
      "\n"
      "┌──────────────┬─────────────┬────────┬─────────┐\n"
      "│ Dimension    │ Value       │ Groups │ Percent │\n"
      "├──────────────┼─────────────┼────────┼─────────┤\n"
      "│ Context      │ executable  │      2 │ 100.00% │\n"
      "│              │ declarative │      0 │   0.00% │\n"
      "│              │ mixed       │      0 │   0.00% │\n"
      "├──────────────┼─────────────┼────────┼─────────┤\n"
      "│ Scope        │ function    │      2 │ 100.00% │\n"
      "│              │ module      │      0 │   0.00% │\n"
      "│              │ class       │      0 │   0.00% │\n"
      "│              │ mixed       │      0 │   0.00% │\n"
      "├──────────────┼─────────────┼────────┼─────────┤\n"
      "│ Distribution │ cross-file  │      0 │   0.00% │\n"
      "│              │ same-file   │      1 │  50.00% │\n"
      "│              │ hybrid      │      1 │  50.00% │\n"
      "└──────────────┴─────────────┴────────┴─────────┘\n"
      "\n"
      "Hotspots\n"
      "\n"
      "┌───────┬────────┬─────────────┐\n"
      "│ Path  │ Groups │ Occurrences │\n"
      "├───────┼────────┼─────────────┤\n"
      "│ h1.py │      1 │           2 │\n"
      "│ s.py  │      1 │           2 │\n"
      "│ h2.py │      1 │           1 │\n"
      "└───────┴────────┴─────────────┘\n";
  expect_run(scan({}), timed(expected), "", 1);
}

TEST_F(AnalysisRunTest, SummaryOnlyIsTheTailOfTheFullReport) {
  write_cross_file();
  expect_run(scan({"--summary-only"}), timed(kCrossFileSummary), "", 1);
}

// The binary's standard output is a pipe, not a terminal, so colour appears only when forced.
// --color always or never beats every environment variable. A non-empty NO_COLOR beats
// CLICOLOR_FORCE. CLICOLOR_FORCE forces colour when empty and not when "0". CLICOLOR=0 turns
// colour off unless CLICOLOR_FORCE forces it.
TEST_F(AnalysisRunTest, ColourFromOptionAndEnvironment) {
  write_cross_file();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    bool colored;
  };
  const Case cases[] = {
      {"standard output is not a terminal", {}, {}, false},
      {"--color always", {"--color", "always"}, {}, true},
      {"--color always beats NO_COLOR", {"--color", "always"}, {{"NO_COLOR", "1"}}, true},
      {"--color never beats CLICOLOR_FORCE",
       {"--color", "never"},
       {{"CLICOLOR_FORCE", "1"}},
       false},
      {"--color auto follows the terminal", {"--color", "auto"}, {{"CLICOLOR_FORCE", "1"}}, false},
      {"CLICOLOR_FORCE", {}, {{"CLICOLOR_FORCE", "1"}}, true},
      {"empty CLICOLOR_FORCE counts", {}, {{"CLICOLOR_FORCE", ""}}, true},
      {"CLICOLOR_FORCE 0 does not", {}, {{"CLICOLOR_FORCE", "0"}}, false},
      {"NO_COLOR beats CLICOLOR_FORCE", {}, {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false},
      {"empty NO_COLOR is ignored", {}, {{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}}, true},
      {"CLICOLOR_FORCE beats CLICOLOR 0", {}, {{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, true},
      {"CLICOLOR 0", {}, {{"CLICOLOR", "0"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.env = c.env;
    // Every case reports the same cross-file findings, so the exit code stays 1 whatever the
    // colour.
    expect_run(
        scan(c.args, options), timed(c.colored ? kCrossFileColored : kCrossFileReport), "", 1);
  }
}

TEST_F(AnalysisRunTest, ShowSourceWithCrlfShowsBareLines) {
  std::string crlf;
  // Builds a CRLF copy of kAlpha by putting a carriage return before each newline.
  for (const char* p = kAlpha; *p != '\0'; ++p) {
    if (*p == '\n') {
      crlf += '\r';
    }
    crlf += *p;
  }
  tree_.write("a.py", crlf);
  tree_.write("b.py", kBeta);
  // The quoted lines of a.py must carry no trailing carriage return, and the file must still match
  // the LF-only b.py.
  const std::string expected =
      "DUP001 4 duplicated lines\n"
      "Context: executable\n"
      "Scope: function\n"
      "Occurrences: 2 across 2 files (cross-file)\n"
      "\n"
      "  a.py:2-5\n"
      "       2 |     total = x + 1\n"
      "       3 |     total = total * 2\n"
      "       4 |     total = total - 3\n"
      "       5 |     return total\n"
      "  b.py:2-5\n"
      "       2 |     total = x + 1\n"
      "       3 |     total = total * 2\n"
      "       4 |     total = total - 3\n"
      "       5 |     return total\n"
      "\n" +
      kCrossFileSummary;
  expect_run(scan({"--show-source"}), timed(expected), "", 1);
}

TEST_F(AnalysisRunTest, KeepGoingCollectsUnreadableAndUnparsableSources) {
  write_cross_file();
  // One source that is not valid UTF-8 and one with a syntax error, giving a read failure and a
  // parse failure.
  tree_.write("bad.py", std::string("name = '\xff\xfe'\n"));
  tree_.write("broken.py", "def broken(:\n    pass\n");
  // Standard error names each failure, in input order, as a run without --keep-going would.
  const std::string root = tree_.root().string();
  // bad.py appears under root + "/./bad.py" because the default input is the current directory.
  // native_separators turns the slashes into Windows ones there.
  const std::string errors =
      "error: failed to read " + root + testing::native_separators("/./bad.py") +
      ": file is not valid UTF-8\nerror: " + testing::broken_py_failure(root) + "\n";
  // The two good files are still reported, with the "Scan incomplete" line, and there is no timing
  // line because the scan had failures. Exit 2 outranks the findings' 1.
  expect_run(scan({"--keep-going"}), kCrossFileWithTwoFailures, errors, 2);
  // Neither --no-fail-on-findings nor a single worker changes the text, the error order or the
  // exit code.
  expect_run(scan({"--keep-going", "--no-fail-on-findings", "--workers", "1"}),
             kCrossFileWithTwoFailures,
             errors,
             2);
  const ProcessResult first = scan({});
  // Without --keep-going the run stops at the first failure: nothing is printed on standard
  // output, and only the first error line, cut at its newline, appears on standard error.
  expect_run(first, "", errors.substr(0, errors.find('\n') + 1), 2);
}

#ifndef _WIN32
// /proc/self/mem, reached through a symbolic link, gives a read error that nothing on Windows
// reproduces.
TEST_F(AnalysisRunTest, KeepGoingListsEachFailureInInputOrder) {
  write_cross_file();
  tree_.write("broken.py", "def broken(:\n    pass\n");
  // Reading the process's own memory from offset 0 fails with an I/O error, also for root; an
  // explicit link to a regular file is scanned under the link's name.
  tree_.symlink("/proc/self/mem", "mem.py");
  // mem.py is named after ".", and its error follows broken.py's. Given explicitly, its path
  // carries no "/./" part.
  const ProcessResult text = scan({"--keep-going", ".", "mem.py"});
  EXPECT_EQ(text.out, kCrossFileWithTwoFailures);
  const std::string root = tree_.root().string();
  EXPECT_EQ(text.err,
            "error: " + testing::broken_py_failure(root) +
                "\n"
                "error: failed to read " +
                root + "/mem.py: Input/output error\n");
  EXPECT_EQ(text.exit_code, 2);

  // The JSON document lists the same two failures, in the same order, with a kind and a path
  // relative to the root, and marks the scan as not complete.
  const ProcessResult json = scan({"--json", "--keep-going", ".", "mem.py"});
  const std::string errors =
      "  \"errors\": [\n"
      "    {\n"
      "      \"kind\": \"parse\",\n"
      "      \"message\": \"" +
      testing::broken_py_failure(root) +
      "\",\n"
      "      \"path\": \"broken.py\"\n"
      "    },\n"
      "    {\n"
      "      \"kind\": \"read\",\n"
      "      \"message\": \"failed to read " +
      root +
      "/mem.py: Input/output error\",\n"
      "      \"path\": \"mem.py\"\n"
      "    }\n"
      "  ],\n";
  EXPECT_NE(json.out.find(errors), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("  \"complete\": false,\n"), std::string::npos);
  EXPECT_EQ(json.exit_code, 2);
}
#endif

// Failures go to standard error only when the output does not carry them. The text summary has no
// error list, so the failure is printed there. Markdown and JSON documents include the failures,
// so standard error stays empty.
TEST_F(AnalysisRunTest, KeepGoingNamesTheFailuresOnStandardErrorWhereTheOutputDoesNot) {
  write_cross_file();
  tree_.write("broken.py", "def broken(:\n    pass\n");
  const std::string failure = "error: " + testing::broken_py_failure(tree_.root().string()) + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  // In the last case, the report file cannot be opened because its folder does not exist. That
  // ends the run, and the source failure and the open error then both reach standard error.
  const Case cases[] = {
      {"text summary", {"--summary-only"}, failure},
      {"markdown document", {"--format", "markdown"}, ""},
      {"json document", {"--json"}, ""},
      {"json summary", {"--json", "--summary-only"}, ""},
      {"markdown run ended by a report file",
       {"--format", "markdown", "--report", "text=missing/r.txt"},
       failure + "error: failed to open report destination missing/r.txt: " +
           testing::missing_directory_error() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // --keep-going is appended, so every case scans all sources and exits 2.
    args.emplace_back("--keep-going");
    const ProcessResult result = scan(args);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, 2);
  }
}

#ifndef _WIN32
// Taking the read permission away is a POSIX mode change; on Windows it only sets read-only.
TEST_F(AnalysisRunTest, KeepGoingWithPermissionDeniedFile) {
  write_cross_file();
  const auto locked = tree_.write("locked.py", "x = 1\n");
  namespace fs = std::filesystem;
  // Read and search for everyone and full access for the owner, so an unprivileged user can start
  // the copied binary and walk the tree.
  constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec;
  // Root reads files whatever their permissions, so the scan runs as an unprivileged user there,
  // from a copy of the binary that user may start (the build folder may be closed to others).
  const bool as_root = ::geteuid() == 0;
  TempTree program_folder;
  fs::path program = testing::tawn_binary();
  if (as_root) {
    program = program_folder.path("tawn");
    fs::copy_file(testing::tawn_binary(), program);
    fs::permissions(program_folder.root(), kOpen);
    fs::permissions(program, kOpen);
    fs::permissions(tree_.root(), kOpen);
  }
  // With no permissions, a user other than root cannot open the file.
  fs::permissions(locked, fs::perms::none);
  RunOptions options;
  options.cwd = tree_.root();
  ProcessResult result =
      as_root ? testing::run_process_as_user(testing::kNobody, program, {"--keep-going"}, options)
              : testing::run_process(program, {"--keep-going"}, options);
  // Read access is restored before any assertion, so it comes back whatever the run did.
  fs::permissions(locked, fs::perms::owner_all);
  // kUserSwitchFailed marks a failed switch to the unprivileged user. The test is skipped then,
  // because root would read the file and the expected failure would not occur.
  if (result.exit_code == testing::kUserSwitchFailed) {
    GTEST_SKIP() << "could not switch to an unprivileged user";
  }
  result.out = mask_timing(result.out);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.out.find("Scan incomplete: 1 source processing error.\n"), std::string::npos);
  EXPECT_EQ(result.err, "error: failed to read " + tree_.root().string() +
                            "/./locked.py: Permission denied\n");
}
#else
// The Windows way to keep a file from being read: another program holds it open unshared.
TEST_F(AnalysisRunTest, KeepGoingWithAFileAnotherProgramHoldsUnshared) {
  write_cross_file();
  const auto locked = tree_.write("locked.py", "x = 1\n");
  // A share mode of 0 opens the file with no sharing, so tawn's attempt to read it fails with a
  // sharing violation until CloseHandle.
  const HANDLE held =
      CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProcessResult result = scan({"--keep-going"});
  CloseHandle(held);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.out.find("Scan incomplete: 1 source processing error.\n"), std::string::npos);
  EXPECT_EQ(result.err,
            "error: failed to read " + tree_.root().string() +
                testing::native_separators("/./locked.py") + ": " +
                platform::os_error_message(platform::OsError{ERROR_SHARING_VIOLATION}) + "\n");
}
#endif

// The standard input text is analysed in place of the "x = 1" on disk, so b.py matches a.py. The
// second run, reading from disk, must find nothing and exit 0.
TEST_F(AnalysisRunTest, StdinPathShadowsTheFileOnDisk) {
  tree_.write("a.py", kAlpha);
  tree_.write("b.py", "x = 1\n");
  RunOptions options;
  options.stdin_text = kBeta;
  expect_run(scan({"--stdin-path", "b.py"}, options), timed(kCrossFileReport), "", 1);
  const ProcessResult from_disk = scan({});
  EXPECT_EQ(from_disk.exit_code, 0);
  EXPECT_EQ(from_disk.out.rfind("No duplicate code found.\n", 0), 0u);
}

// The run starts from sub and is given the root as input. b.py is taken under the project root,
// beside a.py, not under sub.
TEST_F(AnalysisRunTest, RelativeStdinPathIsTakenUnderTheProjectRootNotTheCurrentDirectory) {
  tree_.write("a.py", kAlpha);
  tree_.mkdir("sub");
  RunOptions options;
  options.cwd = tree_.path("sub");
  options.stdin_text = kBeta;
  // b.py exists nowhere on disk; it is analysed beside a.py under the root's name.
  ProcessResult result = run_tawn({"--stdin-path", "b.py", tree_.root().string()}, options);
  result.out = mask_timing(result.out);
  expect_run(result, timed(kCrossFileReport), "", 1);
}

TEST_F(AnalysisRunTest, WorkerCountDoesNotChangeTheOutput) {
  tree_.write("s.py", kSameFile);
  tree_.write("h1.py", kQuarterTwice);
  tree_.write("h2.py", kQuarter);
  // Twelve files alternate kAlpha and kBeta, giving a large cross-file group, and one unreadable
  // and one unparsable source join them.
  for (int i = 0; i < 12; ++i) {
    tree_.write("pkg/m" + std::to_string(i) + ".py", i % 2 == 0 ? kAlpha : kBeta);
  }
  tree_.write("pkg/bad.py", std::string("\xc3\x28\n"));
  tree_.write("pkg/broken.py", "(\n");
  // With and without --keep-going, one worker and eight workers must give byte-identical output
  // and errors, with exit code 2 either way.
  for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"--keep-going"}}) {
    std::vector<std::string> one = extra;
    one.insert(one.end(), {"--workers", "1"});
    std::vector<std::string> eight = extra;
    eight.insert(eight.end(), {"--workers", "8"});
    const ProcessResult sequential = scan(one);
    const ProcessResult pooled = scan(eight);
    EXPECT_EQ(sequential.out, pooled.out);
    EXPECT_EQ(sequential.err, pooled.err);
    EXPECT_EQ(sequential.exit_code, 2);
    EXPECT_EQ(pooled.exit_code, 2);
  }
  // Without failures both succeed with the same report.
  std::filesystem::remove(tree_.path("pkg/bad.py"));
  std::filesystem::remove(tree_.path("pkg/broken.py"));
  const ProcessResult sequential = scan({"--workers", "1"});
  EXPECT_EQ(sequential.exit_code, 1);
  EXPECT_EQ(sequential.out, scan({"--workers", "8"}).out);
}

TEST_F(AnalysisRunTest, FocusKeepsOnlyGroupsTouchingATarget) {
  tree_.write("s.py", kSameFile);
  tree_.write("h1.py", kQuarterTwice);
  tree_.write("h2.py", kQuarter);
  // Only the hybrid group touches h2.py, but the summary still counts all 3 files and 29 lines. 2
  // of 3 files is 66.67%, and 4×(3−1) = 8 duplicate lines of 20 analyzed is 40.00%.
  const std::string expected =
      "Summary\n"
      "\n"
      "┌───────────────────────┬────────────┐\n"
      "│ Files analyzed        │          3 │\n"
      "│ Files with duplicates │ 2 (66.67%) │\n"
      "│ Source lines          │         29 │\n"
      "│ Analyzed lines        │         20 │\n"
      "│ Duplicate groups      │          1 │\n"
      "│ Occurrences           │          3 │\n"
      "│ Duplicate lines       │          8 │\n"
      "│ Duplication           │     40.00% │\n"
      "└───────────────────────┴────────────┘\n"
      "\n"
      "Breakdown\n"
      "\n"
      "┌──────────────┬─────────────┬────────┬─────────┐\n"
      "│ Dimension    │ Value       │ Groups │ Percent │\n"
      "├──────────────┼─────────────┼────────┼─────────┤\n"
      "│ Context      │ executable  │      1 │ 100.00% │\n"
      "│              │ declarative │      0 │   0.00% │\n"
      "│              │ mixed       │      0 │   0.00% │\n"
      "├──────────────┼─────────────┼────────┼─────────┤\n"
      "│ Scope        │ function    │      1 │ 100.00% │\n"
      "│              │ module      │      0 │   0.00% │\n"
      "│              │ class       │      0 │   0.00% │\n"
      "│              │ mixed       │      0 │   0.00% │\n"
      "├──────────────┼─────────────┼────────┼─────────┤\n"
      "│ Distribution │ cross-file  │      0 │   0.00% │\n"
      "│              │ same-file   │      0 │   0.00% │\n"
      "│              │ hybrid      │      1 │ 100.00% │\n"
      "└──────────────┴─────────────┴────────┴─────────┘\n"
      "\n"
      "Hotspots\n"
      "\n"
      "┌───────┬────────┬─────────────┐\n"
      "│ Path  │ Groups │ Occurrences │\n"
      "├───────┼────────┼─────────────┤\n"
      "│ h1.py │      1 │           2 │\n"
      "│ h2.py │      1 │           1 │\n"
      "└───────┴────────┴─────────────┘\n";
  expect_run(scan({"--focus", "h2.py", "--summary-only"}), timed(expected), "", 1);
  // A --focus target that matches no source is an error on standard error with exit 2 and no
  // report.
  expect_run(scan({"--focus", "missing.py"}),
             "",
             "error: --focus does not match any Python source: missing.py\n",
             2);
}

TEST_F(AnalysisRunTest, JsonOutputHasNoTimingLineAndKeepsTheExitCode) {
  write_cross_file();
  const ProcessResult result = scan({"--json"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "");
  // The document starts with schema_version 4 and ends with the closing brace, so no timing line
  // follows it. Findings still give exit code 1.
  EXPECT_EQ(result.out.rfind("{\n  \"schema_version\": 4,\n", 0), 0u) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "}\n");
}

TEST_F(AnalysisRunTest, TimingLineOnlyOnPlainTextScansThatDoNotFail) {
  write_cross_file();
  const std::string timing = testing::kMaskedTimingLine;
  auto ends_with_timing = [&](const std::string& out) {
    return out.size() >= timing.size() &&
           out.compare(out.size() - timing.size(), timing.size(), timing) == 0;
  };
  EXPECT_TRUE(ends_with_timing(scan({}).out));
  // Summary-only, source display and --color never all keep the timing line.
  EXPECT_TRUE(ends_with_timing(scan({"--summary-only", "--show-source", "--color", "never"}).out));
  const std::vector<std::vector<std::string>> untimed = {
      {"--json"},
      {"--format", "json"},
      {"--json", "--summary-only"},
      {"--min-lines", "0"},
  };
  for (const auto& args : untimed) {
    SCOPED_TRACE(args.front());
    const ProcessResult result = scan(args);
    EXPECT_FALSE(ends_with_timing(result.out)) << result.out;
    EXPECT_EQ(result.out.find("Total time"), std::string::npos);
  }
}

}  // namespace
}  // namespace tawn
