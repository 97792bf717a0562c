/*
 * End-to-end checks of the markdown and SARIF outputs, run through the tawn binary against a tree
 * whose two sample sources share one four-line block. Each test compares the whole of stdout,
 * stderr and the exit code. Markdown expectations are assembled from shared fragments plus the
 * finding and summary defined here, while SARIF is checked against a golden file or by substrings.
 * Exit code 1 means findings failed the run, 0 means --no-fail-on-findings was given, and 2 means
 * the scan was incomplete.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/expected_texts.h"
#include "support/golden.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using e2e::kAlpha;
using e2e::kBeta;
using testing::ProcessResult;
using testing::run_tawn;
using testing::RunOptions;
using testing::TempTree;

// The block that each occurrence shows under --show-source, fenced as Python; both occurrences
// print the same body.
const std::string kFencedBody =
    "```python\n"
    "    total = x + 1\n"
    "    total = total * 2\n"
    "    total = total - 3\n"
    "    return total\n"
    "```\n";

const std::string kMarkdownFinding =
    "## `DUP001` — 4 duplicated lines\n"
    "\n"
    "**Context:** executable  \n"
    "**Scope:** function  \n"
    "**Occurrences:** 2 across 2 files _(cross-file)_\n"
    "\n"
    "### `a.py:2-5`\n"
    "\n" +
    kFencedBody +
    "\n"
    "### `b.py:2-5`\n"
    "\n" +
    kFencedBody + "\n";

// The duplication share is taken over analyzed lines, not source lines: 4 / 8 gives 50.00%, where
// 4 / 10 would give 40%.
const std::string kMarkdownSummary =
    "## Summary\n"
    "\n"
    "- **Files:** 2\n"
    "- **Source lines:** 10\n"
    "- **Analyzed lines:** 8\n"
    "- **Duplicate groups:** 1\n"
    "- **Duplicate lines:** 4\n"
    "- **Duplication:** 50.00%\n";

// Every test gets its own fresh tree holding an empty pyproject.toml and the two sample sources.
class FormatsTest : public ::testing::Test {
 protected:
  FormatsTest() {
    tree_.write("pyproject.toml", "");
    tree_.write("a.py", kAlpha);
    tree_.write("b.py", kBeta);
  }

  // Runs in the tree's root with the other run options left at their defaults.
  ProcessResult scan(const std::vector<std::string>& args) const {
    return run_tawn(args, RunOptions{tree_.root(), {}, {}});
  }

  TempTree tree_;
};

TEST_F(FormatsTest, MarkdownIsThePrimaryOutputWithoutTimingLine) {
  // Title, finding and summary with nothing after them; the same text is expected whether the
  // findings fail the run or not.
  const std::string expected = testing::kMarkdownTitle + kMarkdownFinding + kMarkdownSummary;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{"--format", "markdown", "--show-source"}, 1},
      {{"--format", "markdown", "--show-source", "--no-fail-on-findings"}, 0},
  };
  for (const auto& c : cases) {
    // The last argument is enough to tell the two cases apart.
    SCOPED_TRACE(c.args.back());
    const ProcessResult result = scan(c.args);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, c.exit_code);
  }
}

TEST_F(FormatsTest, MarkdownOfAnIncompleteScanListsTheErrorsAndExitsWithTwo) {
  // This file cannot be parsed; --keep-going lets the scan go on and report without it.
  tree_.write("broken.py", "def broken(:\n    pass\n");
  const ProcessResult result =
      scan({"--format", "markdown", "--show-source", "--keep-going", "--no-fail-on-findings"});
  // An incomplete report puts the warning and one bullet per failed file ahead of the findings,
  // which are otherwise the same as in a complete scan.
  EXPECT_EQ(result.out,
            std::string(testing::kMarkdownTitle) + testing::kMarkdownIncompleteWarning +
                testing::kMarkdownErrorsHeading +
                "- `broken.py`: " + testing::broken_py_failure(tree_.root().string()) + "\n\n" +
                kMarkdownFinding + kMarkdownSummary);
  EXPECT_EQ(result.err, "");
  // Incompleteness gives 2 even though --no-fail-on-findings is set.
  EXPECT_EQ(result.exit_code, 2);
}

TEST_F(FormatsTest, SarifWithoutFindings) {
  // A tree with no sources gives no findings, so the document must match the clean golden file
  // exactly.
  TempTree empty;
  empty.write("pyproject.toml", "");
  const ProcessResult result = run_tawn({"--format", "sarif"}, RunOptions{empty.root(), {}, {}});
  EXPECT_EQ(result.out, testing::golden("sarif/clean.sarif") + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0);
}

TEST_F(FormatsTest, SarifWithFindingsFailsTheRunLikeTheOtherFormats) {
  const ProcessResult result = scan({"--format", "sarif"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("\"uri\": \"a.py\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"uri\": \"b.py\""), std::string::npos) << result.out;
  // The document must end by closing the results array and then the top-level object.
  EXPECT_TRUE(result.out.ends_with("  ]\n}\n")) << result.out;
  // The same findings stop failing the run once --no-fail-on-findings is given.
  EXPECT_EQ(scan({"--format", "sarif", "--no-fail-on-findings"}).exit_code, 0);
}

// A file outside the project root has no relative reference: its URI is an absolute file URI,
// on Windows with the drive after a third slash and "/" for each backslash.
TEST(SarifArtifactUri, FileOutsideTheProjectRootIsAnAbsoluteFileUri) {
  TempTree tree;
  tree.write("project/pyproject.toml", "");
  tree.write("project/a.py", kAlpha);
  // The path returned by write is kept to build the expected URI.
  const auto outside = tree.write("elsewhere/b.py", kBeta);
  const ProcessResult result = run_tawn({"--format",
                                         "sarif",
                                         "--project-root",
                                         tree.path("project").string(),
                                         tree.path("project/a.py").string(),
                                         outside.string()});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 1);
  // generic_string joins components with "/" on every platform.
  std::string uri = outside.generic_string();
#ifdef _WIN32
  uri = "/" + uri;
#endif
  EXPECT_NE(result.out.find("\"uri\": \"a.py\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\"uri\": \"file://" + uri + "\""), std::string::npos) << result.out;
}

#ifndef _WIN32
// On POSIX a backslash is part of a name: turned into "/", the URI would name b/q.py, which
// is not the file.
TEST(SarifArtifactUri, BackslashInAPosixNameIsPercentEncoded) {
  TempTree tree;
  tree.write("a.py", kAlpha);
  // The literal backslash is an ordinary character in this single file name.
  tree.write("b\\q.py", kBeta);
  const ProcessResult result =
      run_tawn({"--no-config", "--format", "sarif"}, RunOptions{tree.root(), {}, {}});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.out.find("\"uri\": \"b%5Cq.py\""), std::string::npos) << result.out;
  // The name must not be rewritten into a path with a "/" separator.
  EXPECT_EQ(result.out.find("b/q.py"), std::string::npos) << result.out;
}
#endif

TEST_F(FormatsTest, SarifRefusesAnIncompleteScan) {
  tree_.write("broken.py", "def broken(:\n    pass\n");
  // With --keep-going the scan completes, but SARIF still refuses the incomplete result.
  const ProcessResult result = scan({"--format", "sarif", "--keep-going"});
  EXPECT_EQ(result.out, "");
  // The refusal does not name the file that made the scan incomplete; the line before it does.
  EXPECT_EQ(result.err,
            "error: " + testing::broken_py_failure(tree_.root().string()) +
                "\n"
                "error: failed to render SARIF report: cannot render SARIF for an incomplete "
                "report\n");
  // No document is written at all and the run ends with 2.
  EXPECT_EQ(result.exit_code, 2);
}

}  // namespace
}  // namespace tawn
