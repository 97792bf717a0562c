/*
 * End-to-end checks of the baseline modes of the tawn binary: writing a baseline, filtering a scan
 * by one, reporting its status and pruning stale entries, along with the errors of each. The
 * fixture lays out a project whose a.py and b.py hold kAlpha and kBeta, which scans report as one
 * duplicate group. scan runs the binary from the project root with timings masked in standard
 * output. baseline_text and occurrence build the exact JSON the binary writes, so a written or
 * pruned file is compared byte for byte with kDebtOfAB or a variant. Tests change the tree between
 * scans to make occurrences active or stale.
 */
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/expected_texts.h"
#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using e2e::kAlpha;
using e2e::kBeta;
using testing::mask_timing;
using testing::ProcessResult;
using testing::read_file;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// The group of kAlpha's and kBeta's bodies, one occurrence in each of a.py and b.py.
const std::string kFingerprint =
    "sha256:7a1ae737e5ef54ce37f9ba15e0eeeb7dc6eb02135f5933383ff8a03011f3d4da";

// Assembles a version 1 baseline with the normalization flags and a single four-line group under
// kFingerprint, splicing in occurrences as already formatted entries. The layout must match the
// written file exactly: two-space steps of indentation and no newline after the closing brace.
// Passing false for ignore_comments gives a baseline whose settings disagree with the current
// ones.
std::string baseline_text(const std::string& occurrences, bool ignore_comments = true) {
  return std::string(
             "{\n"
             "  \"version\": 1,\n"
             "  \"normalization\": {\n"
             "    \"ignore_comments\": ") +
         (ignore_comments ? "true" : "false") +
         ",\n"
         "    \"ignore_docstrings\": true,\n"
         "    \"ignore_imports\": true,\n"
         "    \"ignore_signatures\": true\n"
         "  },\n"
         "  \"groups\": [\n"
         "    {\n"
         "      \"fingerprint\": \"" +
         kFingerprint +
         "\",\n"
         "      \"lines\": 4,\n"
         "      \"occurrences\": [\n" +
         occurrences +
         "      ]\n"
         "    }\n"
         "  ]\n"
         "}";
}

// Formats one entry at a depth of eight spaces. last must be true only for the final entry, which
// then ends without a comma. For example, occurrence("b.py", 1, true) ends with the count 1, a
// closing brace and a bare newline.
std::string occurrence(const char* path, int count, bool last) {
  return std::string("        {\n          \"path\": \"") + path +
         "\",\n          \"count\": " + std::to_string(count) + "\n        }" +
         (last ? "\n" : ",\n");
}

// The exact debt of the fixture's tree: one occurrence in each of a.py and b.py. It is what
// --write-baseline produces here and what a prune leaves behind.
const std::string kDebtOfAB =
    baseline_text(occurrence("a.py", 1, false) + occurrence("b.py", 1, true));

class AnalysisBaselineTest : public ::testing::Test {
 protected:
  // Every test starts with an empty pyproject.toml at the root and the two duplicate files. Some
  // tests overwrite pyproject.toml to add settings.
  AnalysisBaselineTest() {
    tree_.write("pyproject.toml", "");
    tree_.write("a.py", kAlpha);
    tree_.write("b.py", kBeta);
  }

  // The options give the tree root as the working directory and leave the other two fields empty.
  // Only standard output is masked, so standard error is compared exactly as printed.
  ProcessResult scan(const std::vector<std::string>& args) const {
    ProcessResult result = run_tawn(args, RunOptions{tree_.root(), {}, {}});
    result.out = mask_timing(result.out);
    return result;
  }

  std::string file(const char* relative) const { return read_file(tree_.path(relative)); }

  TempTree tree_;
};

// Although "old" is not a valid baseline, the write succeeds, replaces it, and prints nothing on
// either stream.
TEST_F(AnalysisBaselineTest, WriteBaselineRecordsEveryGroupSilently) {
  tree_.write("debt.json", "old");
  const ProcessResult result = scan({"--write-baseline", "debt.json"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(file("debt.json"), kDebtOfAB);
}

TEST_F(AnalysisBaselineTest, WrittenBaselineAcceptsTheDebtUntilANewOccurrenceAppears) {
  // The baseline written here accepts one occurrence each in a.py and b.py, so the next scan has
  // nothing to report.
  ASSERT_EQ(scan({"--write-baseline", "debt.json"}).exit_code, 0);
  const ProcessResult accepted = scan({"--baseline", "debt.json"});
  EXPECT_TRUE(accepted.out.starts_with("No duplicate code found.\n")) << accepted.out;
  EXPECT_EQ(accepted.exit_code, 0);

  // One more copy makes the group active again, and it is reported with every occurrence.
  tree_.write("c.py", kAlpha);
  // With c.py, the group holds an occurrence the baseline does not accept. The whole group is
  // reported, accepted a.py and b.py included, and exit code 1 marks the findings.
  const ProcessResult active = scan({"--baseline", "debt.json"});
  EXPECT_TRUE(
      active.out.starts_with("DUP001 4 duplicated lines\n"
                             "Context: executable\n"
                             "Scope: function\n"
                             "Occurrences: 3 across 3 files (cross-file)\n"
                             "\n"
                             "  a.py:2-5\n"
                             "  b.py:2-5\n"
                             "  c.py:2-5\n"))
      << active.out;
  EXPECT_EQ(active.exit_code, 1);
}

TEST_F(AnalysisBaselineTest, ConfiguredBaselineFiltersAndIsEchoedInTheReport) {
  // The configured path is relative to the project root and names a file in a subdirectory.
  tree_.write("pyproject.toml", "[tool.tawn]\nbaseline = \"debt/base.json\"\n");
  tree_.write("debt/base.json", kDebtOfAB);
  const ProcessResult result = scan({"--json"});
  // Without --baseline on the command line, the configured file still filters the JSON report down
  // to no findings.
  EXPECT_NE(result.out.find("\"baseline_enabled\": true"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"findings\": []"), std::string::npos) << result.out;
  EXPECT_EQ(result.exit_code, 0);

  // --write-baseline ignores the configured file and records the whole debt anew.
  ASSERT_EQ(scan({"--write-baseline", "fresh.json"}).exit_code, 0);
  EXPECT_EQ(file("fresh.json"), kDebtOfAB);
}

TEST_F(AnalysisBaselineTest, StaleDebtAloneIsAccepted) {
  tree_.write("debt.json",
              baseline_text(occurrence("a.py", 1, false) + occurrence("b.py", 1, false) +
                            occurrence("gone.py", 2, true)));
  // gone.py does not exist, so its two accepted occurrences are stale. Stale debt alone is no
  // finding, and the exit code stays 0.
  const ProcessResult result = scan({"--baseline", "debt.json"});
  EXPECT_TRUE(result.out.starts_with("No duplicate code found.\n")) << result.out;
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(AnalysisBaselineTest, LoadAndWriteFailures) {
  // comments.json differs from the current settings only by ignore_comments being false;
  // broken.json stops after its first member.
  tree_.write("comments.json",
              baseline_text(occurrence("a.py", 1, false) + occurrence("b.py", 1, true), false));
  tree_.write("broken.json", "{\"version\": 1,");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is matched as a prefix. The settings and parse errors are followed by details the
  // test does not fix, and the read and write errors end in a system message supplied by the
  // helpers.
  const Case cases[] = {
      {{"--baseline", "missing.json"},
       "failed to load baseline: failed to read baseline \"missing.json\": " +
           testing::missing_file_error()},
      {{"--baseline", "comments.json"},
       "failed to load baseline: baseline normalization settings do not match current "
       "settings: "},
      {{"--baseline", "broken.json"}, "failed to load baseline: failed to parse baseline "},
      {{"--write-baseline", "nowhere/debt.json"},
       "failed to write baseline: failed to write baseline \"nowhere/debt.json\": " +
           testing::missing_directory_error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult result = scan(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("error: " + c.message)) << result.err;
    EXPECT_EQ(result.exit_code, 2);
  }
  // The failed write leaves nothing behind: the missing parent directory is not created.
  EXPECT_FALSE(std::filesystem::exists(tree_.path("nowhere")));
}

TEST_F(AnalysisBaselineTest, JsonErrorCarriesTheBaselinePathBelowTheRoot) {
  // Absolute or relative to the current directory (here the root), the error names the file by
  // its project-relative path, not as written.
  const std::string absolute = tree_.path("debt/missing.json").string();
  const struct {
    const char* option;
    std::string written;
  } cases[] = {
      {"--baseline", absolute},
      {"--baseline", "./debt/missing.json"},
      {"--baseline-status", "./debt/missing.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.written);
    // In JSON mode, the error goes to standard output as an error document of kind baseline, whose
    // last field is the project-relative path. The message inside it quotes the path as it was
    // written.
    const ProcessResult result = scan({"--json", c.option, c.written});
    const std::string message = "failed to load baseline: failed to read baseline " +
                                testing::quoted(c.written) + ": " +
                                testing::missing_directory_error();
    EXPECT_EQ(
        result.out,
        testing::json_error_document(
            "baseline", "\"" + testing::json_escaped(message) + "\"", "\"debt/missing.json\"") +
            "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
}

// Builds the text status: a header, the totals lines, the group's fingerprint with its line count,
// then one line per path.
std::string status_text(const std::string& totals, const std::string& paths) {
  return "Baseline status\n" + totals + "\n" + kFingerprint + " (4 lines)\n" + paths;
}

// The status of a baseline that also accepts two occurrences in gone.py, which holds none.
const std::string kStaleOnlyStatus =
    status_text("Accepted occurrences: 2\nActive occurrences: 0\nStale occurrences: 2\n",
                "  a.py: accepted 1, active 0, stale 0\n"
                "  b.py: accepted 1, active 0, stale 0\n"
                "  gone.py: accepted 0, active 0, stale 2\n");

// Accepted counts the baseline's occurrences still present, one each in a.py and b.py. The two in
// the absent gone.py are stale, and none is active. Stale entries alone give exit code 0, and
// --fail-on-stale turns them into 1.
TEST_F(AnalysisBaselineTest, StatusCountsAcceptedActiveAndStaleOccurrences) {
  tree_.write("debt.json",
              baseline_text(occurrence("a.py", 1, false) + occurrence("b.py", 1, false) +
                            occurrence("gone.py", 2, true)));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{"--baseline-status", "debt.json"}, 0},
      {{"--baseline-status", "debt.json", "--fail-on-stale"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult result = scan(c.args);
    EXPECT_EQ(result.out, kStaleOnlyStatus);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, c.exit_code);
  }

  // A third copy in c.py adds one active occurrence, listed in sorted path order between b.py and
  // gone.py. An active occurrence gives exit code 1 even without --fail-on-stale.
  tree_.write("c.py", kAlpha);
  const ProcessResult active = scan({"--baseline-status", "debt.json"});
  EXPECT_EQ(active.out,
            status_text("Accepted occurrences: 2\nActive occurrences: 1\nStale occurrences: 2\n",
                        "  a.py: accepted 1, active 0, stale 0\n"
                        "  b.py: accepted 1, active 0, stale 0\n"
                        "  c.py: accepted 0, active 1, stale 0\n"
                        "  gone.py: accepted 0, active 0, stale 2\n"));
  EXPECT_EQ(active.exit_code, 1);
}

TEST_F(AnalysisBaselineTest, StatusComparesWithItsOwnFileNotTheConfiguredOne) {
  tree_.write("pyproject.toml", "[tool.tawn]\nbaseline = \"configured.json\"\n");
  // configured.json is not valid JSON, so the clean result shows that the configured baseline is
  // not loaded when --baseline-status names its own file.
  tree_.write("configured.json", "not even JSON");
  tree_.write("debt.json", kDebtOfAB);
  const ProcessResult result = scan({"--json", "--baseline-status", "debt.json"});
  // The JSON status carries schema_version 1, per-path counts and a summary for each group, plus a
  // summary over all groups. With kDebtOfAB, nothing is stale or active.
  EXPECT_EQ(result.out,
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"groups\": [\n"
            "    {\n"
            "      \"fingerprint\": \"" +
                kFingerprint +
                "\",\n"
                "      \"lines\": 4,\n"
                "      \"paths\": [\n"
                "        {\n"
                "          \"path\": \"a.py\",\n"
                "          \"accepted\": 1,\n"
                "          \"active\": 0,\n"
                "          \"stale\": 0\n"
                "        },\n"
                "        {\n"
                "          \"path\": \"b.py\",\n"
                "          \"accepted\": 1,\n"
                "          \"active\": 0,\n"
                "          \"stale\": 0\n"
                "        }\n"
                "      ],\n"
                "      \"summary\": {\n"
                "        \"accepted\": 2,\n"
                "        \"active\": 0,\n"
                "        \"stale\": 0\n"
                "      }\n"
                "    }\n"
                "  ],\n"
                "  \"summary\": {\n"
                "    \"accepted\": 2,\n"
                "    \"active\": 0,\n"
                "    \"stale\": 0\n"
                "  }\n"
                "}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(AnalysisBaselineTest, PruneRemovesStaleDebtAndPrintsTheStatusBeforeIt) {
  tree_.write("debt.json",
              baseline_text(occurrence("a.py", 1, false) + occurrence("b.py", 1, false) +
                            occurrence("gone.py", 2, true)));
  // The output is the status as it stood before pruning, still listing gone.py with two stale
  // occurrences.
  const ProcessResult result = scan({"--prune-baseline", "debt.json"});
  EXPECT_EQ(result.out, kStaleOnlyStatus);
  EXPECT_EQ(result.exit_code, 0);
  // Pruning drops only the gone.py entry, leaving exactly kDebtOfAB.
  EXPECT_EQ(file("debt.json"), kDebtOfAB);
}

TEST_F(AnalysisBaselineTest, PruneLeavesAFileWithNothingStaleUntouched) {
  // Other layout, same content: the renderings are compared, not the bytes on disk.
  std::string four_spaces = std::regex_replace(kDebtOfAB, std::regex("\n( +)"), "\n$1$1");
  const auto path = tree_.write("debt.json", four_spaces);
  // The modification time is set an hour back, so any rewrite, even one with identical bytes,
  // would show as a changed time.
  const auto old_time = std::filesystem::last_write_time(path) - std::chrono::hours(1);
  std::filesystem::last_write_time(path, old_time);
  // c.py's copy is active, but prune adds nothing for it, and nothing is stale, so the file must
  // stay untouched.
  tree_.write("c.py", kAlpha);
  const ProcessResult result = scan({"--prune-baseline", "debt.json"});
  EXPECT_EQ(result.exit_code, 1);  // c.py is active
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(file("debt.json"), four_spaces);
  EXPECT_EQ(std::filesystem::last_write_time(path), old_time);
}

TEST_F(AnalysisBaselineTest, StatusFailuresCarryTheirPrefix) {
  tree_.write("debt.json", kDebtOfAB);
  // A missing file to prune fails at load time with the same prefixes as --baseline.
  const ProcessResult missing = scan({"--prune-baseline", "missing.json"});
  EXPECT_EQ(missing.err,
            "error: failed to load baseline: failed to read baseline \"missing.json\": " +
                testing::missing_file_error() + "\n");
  EXPECT_EQ(missing.exit_code, 2);
  // --fail-on-stale is refused with --prune-baseline, even though prune prints a status.
  const ProcessResult stale = scan({"--prune-baseline", "debt.json", "--fail-on-stale"});
  EXPECT_EQ(stale.err,
            "error: --fail-on-stale requires --suppression-status or --baseline-status\n");
  EXPECT_EQ(stale.exit_code, 2);
}

// A baseline destination is checked with the --report destinations, before any source is
// read: a scanned file (or a link to one) or the configuration the run loaded is never
// replaced, and a broken source is not even reached.
TEST_F(AnalysisBaselineTest, BaselineDestinationIsNeitherASourceNorTheConfiguration) {
  // A distinctive configuration text lets the final check show that the file was not rewritten.
  const std::string configuration = "[tool.tawn]\nmin-lines = 4\n";
  tree_.write("pyproject.toml", configuration);
  tree_.write("pkg/c.py", kAlpha);
  // In the cases that scan the root, reading sources would fail on broken.py with a parse error.
  // Getting the overlap message instead shows that the destination is checked first.
  tree_.write("broken.py", "def broken(:\n    pass\n");
  tree_.write("debt.json", kDebtOfAB);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case reaches a protected file under a different spelling: a plain name, a path through
  // pkg/.., ./ for a configuration found above the scanned pkg, or the file given by --config. The
  // message repeats the spelling as written.
  std::vector<Case> cases = {
      {{"--write-baseline", "a.py"}, "--write-baseline destination overlaps a source file: a.py"},
      {{"--prune-baseline", "pkg/../b.py"},
       "--prune-baseline destination overlaps a source file: pkg/../b.py"},
      {{"--write-baseline", "pyproject.toml"},
       "--write-baseline destination overlaps the configuration file: pyproject.toml"},
      // Found above the scanned directory, or named by --config.
      {{"--prune-baseline", "./pyproject.toml", "pkg"},
       "--prune-baseline destination overlaps the configuration file: ./pyproject.toml"},
      {{"--config", "pyproject.toml", "--write-baseline", "pkg/../pyproject.toml", "pkg"},
       "--write-baseline destination overlaps the configuration file: pkg/../pyproject.toml"},
  };
#ifndef _WIN32  // Wine makes no symbolic links
  // alias.py links to pkg/c.py. Only pkg is scanned, so the overlap can only be found through the
  // link's target.
  tree_.symlink("pkg/c.py", "alias.py");
  cases.push_back({{"--write-baseline", "alias.py", "pkg"},
                   "--write-baseline destination overlaps a source file: alias.py"});
#else  // Windows finds one file under names that differ only in case
  cases.push_back(
      {{"--write-baseline", "A.PY"}, "--write-baseline destination overlaps a source file: A.PY"});
  cases.push_back({{"--prune-baseline", "PyProject.TOML"},
                   "--prune-baseline destination overlaps the configuration file: "
                   "PyProject.TOML"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ProcessResult result = scan(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + c.message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }
  // With --json, the overlap becomes a configuration error document on standard output.
  const ProcessResult json = scan({"--json", "--prune-baseline", "a.py"});
  EXPECT_EQ(json.out,
            testing::json_error_document(
                "configuration", "\"--prune-baseline destination overlaps a source file: a.py\"") +
                "\n");
  EXPECT_EQ(json.exit_code, 2);
  // No case replaced any of the protected files.
  EXPECT_EQ(file("a.py"), kAlpha);
  EXPECT_EQ(file("b.py"), kBeta);
  EXPECT_EQ(file("pkg/c.py"), kAlpha);
  EXPECT_EQ(file("pyproject.toml"), configuration);
}

// The configured baseline is what the baseline modes usually rewrite: it is no overlap.
TEST_F(AnalysisBaselineTest, BaselineModesRewriteTheConfiguredBaseline) {
  // pyproject.toml names debt.json as the baseline, the same file the modes are then asked to
  // write.
  tree_.write("pyproject.toml", "[tool.tawn]\nbaseline = \"debt.json\"\n");
  tree_.write("debt.json", "old");
  ASSERT_EQ(scan({"--write-baseline", "debt.json"}).exit_code, 0);
  EXPECT_EQ(file("debt.json"), kDebtOfAB);
  tree_.write("debt.json",
              baseline_text(occurrence("a.py", 1, false) + occurrence("b.py", 1, false) +
                            occurrence("gone.py", 2, true)));
  // Prune likewise rewrites the configured file, dropping the stale gone.py entry.
  const ProcessResult pruned = scan({"--prune-baseline", "debt.json"});
  EXPECT_EQ(pruned.err, "");
  EXPECT_EQ(pruned.exit_code, 0);
  EXPECT_EQ(file("debt.json"), kDebtOfAB);
}

// Debt outside the scanned paths was not looked at, so it is not stale: a prune of part of the
// project would drop it, and is refused before the file is touched. A status may look at part.
TEST_F(AnalysisBaselineTest, PruneNeedsAScanOfEveryPathTheBaselineNames) {
  // The configuration keeps the project root where it is whatever the scan covers.
  tree_.write("pyproject.toml", "[tool.tawn]\n");
  // Second copies of kAlpha and kBeta under pkg give the baseline occurrences both at the root and
  // below pkg, so a scan of pkg alone leaves a.py and b.py unscanned.
  tree_.write("pkg/c.py", kAlpha);
  tree_.write("pkg/d.py", kBeta);
  ASSERT_EQ(scan({"--write-baseline", "debt.json"}).exit_code, 0);
  const std::string debt = file("debt.json");
  // pk is a sibling whose name is a prefix of pkg; scanning it must not count as scanning
  // pkg/c.py.
  tree_.write("pk/notes.txt", "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::filesystem::path cwd;
    const char* unscanned;  // the path the refusal names, if refused
  };
  // In each refused case, the expected name is the first unscanned baseline path in sorted order:
  // a.py before b.py, and pkg/c.py before pkg/d.py.
  const std::vector<Case> cases = {
      {"one folder", {"pkg"}, {}, "a.py"},
      {"its files", {"pkg/c.py", "pkg/d.py"}, {}, "a.py"},
      {"the folder as the current directory", {"."}, "pkg", "a.py"},
      {"a folder whose name starts the same", {"a.py", "b.py", "pk"}, {}, "pkg/c.py"},
      {"every path", {"pkg", "a.py", "b.py"}, {}, nullptr},
      {"the project root, spelled another way", {"pkg/..//"}, {}, nullptr},
      {"the project root among others", {"pkg", "."}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The baseline is given as an absolute path so that it names the same file when the working
    // directory is pkg.
    std::vector<std::string> args = {"--prune-baseline", (tree_.root() / "debt.json").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // run_tawn is called directly because the working directory varies; an empty cwd leaves the
    // root as the working directory.
    const ProcessResult result = run_tawn(args, RunOptions{tree_.root() / c.cwd, {}, {}});
    if (c.unscanned != nullptr) {
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.err,
                std::string("error: failed to prune baseline: baseline path \"") + c.unscanned +
                    "\" lies outside the scanned paths; --prune-baseline needs a "
                    "scan of the whole project\n");
    } else {
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.err, "");
    }
    // The file is unchanged either way. Refusals come before any write, and a full scan finds
    // nothing stale because every recorded occurrence still exists.
    EXPECT_EQ(file("debt.json"), debt);
  }
  // A status may cover only pkg and still exit 0. The word stale appears in every status text, so
  // the search only checks that a status was printed.
  const ProcessResult status = scan({"--baseline-status", "debt.json", "pkg"});
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_NE(status.out.find("stale"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace tawn
