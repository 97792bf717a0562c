/*
 * Checks the terminal text report against exact expected strings. That covers each finding block,
 * the opening line, the summary table, the optional source listing with its line-number gutter,
 * and the colour styling. render_text_report writes the finding blocks first and then the same
 * text that render_text_summary_only gives. Several tests split the output at that boundary and
 * compare the two halves separately. The macros name the style sequences so coloured expectations
 * read as runs of styled text, and they are undefined at the end of the file.
 */
#include "report/text_report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/report_fixtures.h"
#include "support/expected_texts.h"

namespace tawn::report {
namespace {

using engine::Context;
using engine::Scope;

// Escape sequences of the coloured output, for readable expectations.
#define B "\x1b[1m"
#define DIM "\x1b[2m"
#define RED "\x1b[31m"
#define GREEN "\x1b[32m"
#define YELLOW "\x1b[33m"
#define BLUE "\x1b[34m"
#define MAGENTA "\x1b[35m"
#define CYAN "\x1b[36m"
#define ORANGE "\x1b[38;5;208m"
// In every expectation below, R follows each styled run, so every style is closed before plain
// text resumes.
#define R "\x1b[0m"

// source_lines differs from analyzed_lines, so the table shows which value fills which row, and
// 1234 exercises the thousands separator.
Report clean_report() {
  Report report;
  report.tool_version = "2.2.0-rc.1";
  report.files = 2;
  report.source_lines = 1234;
  report.analyzed_lines = 1000;
  return report;
}

// The example finding: five lines, two files, no source.
Report report_with_one_finding() {
  Report report = clean_report();
  Finding finding;
  finding.code = "DUP001";
  finding.lines = 5;
  finding.occurrences = 2;
  finding.files = 2;
  finding.context = Context::Executable;
  finding.scope = Scope::Function;
  finding.distribution = Distribution::CrossFile;
  // Both ranges span seven lines while lines is 5, and the block prints each range as given and
  // the count from lines.
  finding.locations = {{"a.py", std::nullopt, 3, 9}, {"b.py", std::nullopt, 10, 16}};
  report.findings = {finding};
  report.duplicate_groups = 1;
  report.duplicate_lines = 5;
  // 0.5 renders as "0.50%", so the field is already a percentage, not a fraction.
  report.duplication_percent = 0.5;
  return report;
}

TEST(TextReportTest, CleanScanWithoutColour) {
  const Report report = clean_report();
  const std::string text = render_text_report(report, summarize_report(report, true), false);
  // The value column is as wide as its widest cell plus one space on each side. "0 (0.00%)" is
  // nine characters, giving eleven dashes. Numbers are right-aligned and grouped with commas.
  EXPECT_EQ(text,
            "No duplicate code found.\n"
            "\n"
            "Summary\n"
            "\n"
            "┌───────────────────────┬───────────┐\n"
            "│ Files analyzed        │         2 │\n"
            "│ Files with duplicates │ 0 (0.00%) │\n"
            "│ Source lines          │     1,234 │\n"
            "│ Analyzed lines        │     1,000 │\n"
            "│ Duplicate groups      │         0 │\n"
            "│ Occurrences           │         0 │\n"
            "│ Duplicate lines       │         0 │\n"
            "│ Duplication           │     0.00% │\n"
            "└───────────────────────┴───────────┘\n");
}

TEST(TextReportTest, CleanScanWithColour) {
  const Report report = clean_report();
  // Zero counts turn bold green, while the files-with-duplicates and duplication cells are bold
  // without colour. Padding stays outside each styled run, so column widths match the plain form.
  const std::string text = render_text_summary_only(summarize_report(report, true), true);
  // clang-format off
  EXPECT_EQ(text,
            B GREEN "No duplicate code found." R "\n"
            "\n"
            B "Summary" R "\n"
            "\n"
            "┌───────────────────────┬───────────┐\n"
            "│ Files analyzed        │         2 │\n"
            "│ Files with duplicates │ " B "0 (0.00%)" R " │\n"
            "│ Source lines          │     1,234 │\n"
            "│ Analyzed lines        │     1,000 │\n"
            "│ Duplicate groups      │         " B GREEN "0" R " │\n"
            "│ Occurrences           │         " B GREEN "0" R " │\n"
            "│ Duplicate lines       │         " B GREEN "0" R " │\n"
            "│ Duplication           │     " B "0.00%" R " │\n"
            "└───────────────────────┴───────────┘\n");
  // clang-format on
}

// Two files with duplicates out of two analysed gives "2 (100.00%)". At eleven characters this
// widens the column to thirteen dashes.
const std::string kFindingSummaryPlain =
    "Summary\n"
    "\n"
    "┌───────────────────────┬─────────────┐\n"
    "│ Files analyzed        │           2 │\n"
    "│ Files with duplicates │ 2 (100.00%) │\n"
    "│ Source lines          │       1,234 │\n"
    "│ Analyzed lines        │       1,000 │\n"
    "│ Duplicate groups      │           1 │\n"
    "│ Occurrences           │           2 │\n"
    "│ Duplicate lines       │           5 │\n"
    "│ Duplication           │       0.50% │\n"
    "└───────────────────────┴─────────────┘\n"
    "\n" +
    testing::kCrossFileBreakdownAndHotspots;

TEST(TextReportTest, FindingsWithoutColour) {
  const Report report = report_with_one_finding();
  const ReportSummary summary = summarize_report(report, true);
  const std::string text = render_text_report(report, summary, false);
  EXPECT_EQ(text,
            std::string("DUP001 5 duplicated lines\n"
                        "Context: executable\n"
                        "Scope: function\n"
                        "Occurrences: 2 across 2 files (cross-file)\n"
                        "\n"
                        "  a.py:3-9\n"
                        "  b.py:10-16\n"
                        "\n") +
                kFindingSummaryPlain);
  // The summary-only text is what follows the last finding block.
  EXPECT_EQ(render_text_summary_only(summary, false), kFindingSummaryPlain);
}

TEST(TextReportTest, FindingsWithColour) {
  const Report report = report_with_one_finding();
  const ReportSummary summary = summarize_report(report, true);
  const std::string text = render_text_report(report, summary, true);
  const std::string summary_text = render_text_summary_only(summary, true);
  // clang-format off
  EXPECT_EQ(text.substr(0, text.size() - summary_text.size()),
            B YELLOW "DUP001" R " " B RED "5 duplicated lines" R "\n"
            B "Context:" R " " B MAGENTA "executable" R "\n"
            B "Scope:" R " " B MAGENTA "function" R "\n"
            B "Occurrences:" R " " B "2" R " across " B "2" R " files " B BLUE "(cross-file)" R "\n"
            "\n"
            "  " B CYAN "a.py" R CYAN ":3-9" R "\n"
            "  " B CYAN "b.py" R CYAN ":10-16" R "\n"
            "\n");
  // Non-zero counts change colour: groups and lines turn red and occurrences orange, unlike the
  // green zeros of a clean scan.
  EXPECT_EQ(summary_text,
            B "Summary" R "\n"
            "\n"
            "┌───────────────────────┬─────────────┐\n"
            "│ Files analyzed        │           2 │\n"
            "│ Files with duplicates │ " B "2 (100.00%)" R " │\n"
            "│ Source lines          │       1,234 │\n"
            "│ Analyzed lines        │       1,000 │\n"
            "│ Duplicate groups      │           " B RED "1" R " │\n"
            "│ Occurrences           │           " B ORANGE "2" R " │\n"
            "│ Duplicate lines       │           " B RED "5" R " │\n"
            "│ Duplication           │       " B "0.50%" R " │\n"
            "└───────────────────────┴─────────────┘\n"
            "\n" + testing::kCrossFileBreakdownAndHotspotsColored);
  // clang-format on
  EXPECT_EQ(render_text_report(report, summary, false).find('\x1b'), std::string::npos);
}

TEST(TextReportTest, ShowSourceFromCrlfFiles) {
  using fixtures::make_file;
  // A blank line inside the occurrence belongs to its physical range.
  const std::string source = "def f():\r\n    a = 1\r\n\r\n    return a\r\n";
  // The two analysed lines are the second and fourth physical lines, so each occurrence shows as
  // 2-4 and lists the blank third line.
  const std::vector<fixtures::LineSpec> lines = {
      {"a = 1", 1, Context::Executable, Scope::Function},
      {"return a", 3, Context::Executable, Scope::Function}};
  const std::vector<engine::PreparedFile> files = {make_file("/p/one.py", source, lines),
                                                   make_file("/p/two.py", source, lines)};
  const std::vector<engine::DuplicateGroup> groups = {
      fixtures::make_group({{0, 0, 2}, {1, 0, 2}}, 2)};
  const engine::AnalysisSettings settings;
  const std::vector<AppError> errors;
  auto report = build_report(files, groups, ReportInput{settings, errors, "/p", true, true});
  ASSERT_TRUE(report) << report.error().message;
  const ReportSummary summary = summarize_report(*report, true);
  const std::string text = render_text_report(*report, summary, false);
  const std::string expected_block =
      "DUP001 2 duplicated lines\n"
      "Context: executable\n"
      "Scope: function\n"
      "Occurrences: 2 across 2 files (cross-file)\n"
      "\n"
      "  one.py:2-4\n"
      "       2 |     a = 1\n"
      "       3 | \n"
      "       4 |     return a\n"
      "  two.py:2-4\n"
      "       2 |     a = 1\n"
      "       3 | \n"
      "       4 |     return a\n"
      "\n";
  // The report is split at the length of the block, and the rest must be exactly the summary-only
  // text.
  EXPECT_EQ(text.substr(0, expected_block.size()), expected_block);
  EXPECT_EQ(text.substr(expected_block.size()), render_text_summary_only(summary, false));
  // No '\r' may remain anywhere, so every CRLF line ending is cut before its line is printed.
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // The gutter in colour is one dim piece per line.
  const std::string coloured = render_text_report(*report, summary, true);
  // The gutter right-aligns the number in eight columns and adds " | ". In colour the whole
  // gutter, bar included, is one dim run, and the source text after it stays unstyled.
  EXPECT_NE(coloured.find(DIM "       2 | " R "    a = 1\n"), std::string::npos);
}

// Counts of one use the singular words "line" and "file". A number wider than the gutter pushes
// the bar right instead of being cut. 9999 fills the eight columns exactly, while 10000 takes
// nine, so its bar sits one column further right. The two source lines of the first location are
// numbered 9999 and 10000 in turn.
TEST(TextReportTest, WideLineNumbersAndSingularWords) {
  Report report = clean_report();
  Finding finding;
  finding.code = "DUP001";
  finding.lines = 1;
  finding.occurrences = 2;
  finding.files = 1;
  finding.context = Context::Mixed;
  finding.scope = Scope::Class;
  finding.distribution = Distribution::SameFile;
  finding.locations = {{"big.py", "x = compute()\nreturn x", 9999, 10000},
                       {"big.py", "y", 12345, 12345}};
  report.findings = {finding};
  report.duplicate_groups = 1;
  const std::string text = render_text_report(report, summarize_report(report, true), false);
  const std::string expected_block =
      "DUP001 1 duplicated line\n"
      "Context: mixed\n"
      "Scope: class\n"
      "Occurrences: 2 across 1 file (same-file)\n"
      "\n"
      "  big.py:9999-10000\n"
      "    9999 | x = compute()\n"
      "    10000 | return x\n"
      "  big.py:12345-12345\n"
      "    12345 | y\n"
      "\n"
      "Summary\n";
  EXPECT_EQ(text.substr(0, expected_block.size()), expected_block);
}

TEST(TextReportTest, ControlsInPathsShowAsEscapesAndTablesFitTheShownForm) {
  Report report = report_with_one_finding();
  report.findings[0].locations = {{"a\x1b]0;T\x07.py", std::nullopt, 3, 9},
                                  {"b\nc\r.py", std::nullopt, 10, 16}};
  const std::string text = render_text_report(report, summarize_report(report, true), false);
  // Control characters in a path are written as visible escapes, so a path cannot pass raw control
  // bytes to the terminal.
  EXPECT_NE(text.find("\n  a\\u{1b}]0;T\\u{7}.py:3-9\n  b\\nc\\r.py:10-16\n\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("┌─────────────────────┬────────┬─────────────┐\n"
                      "│ Path                │ Groups │ Occurrences │\n"
                      "├─────────────────────┼────────┼─────────────┤\n"
                      "│ a\\u{1b}]0;T\\u{7}.py │      1 │           1 │\n"
                      "│ b\\nc\\r.py           │      1 │           1 │\n"),
            std::string::npos)
      << text;
  // No raw control byte taken from the paths may survive anywhere in the plain output.
  EXPECT_EQ(text.find_first_of("\x1b\x07\r"), std::string::npos);

  // In colour the escape sequences are the styles' alone.
  const std::string coloured = render_text_report(report, summarize_report(report, true), true);
  // In colour the escaped path is one styled run, so the only escape bytes in the output are those
  // of the styles.
  EXPECT_NE(coloured.find(B CYAN "a\\u{1b}]0;T\\u{7}.py" R), std::string::npos) << coloured;
}

TEST(TextReportTest, OpeningLineAndFilesWithDuplicates) {
  struct Case {
    const char* name;
    std::size_t errors;
    bool complete;
    std::uint64_t files;
    std::uint64_t groups;
    const char* opening;         // the text before "Summary"
    const char* files_row_cell;  // the value of Files with duplicates
  };
  // An incomplete scan opens with its error count (1 error in the singular, 3 in the plural), even
  // when there are no groups. A complete scan with groups has no opening line. With zero files the
  // files row shows a bare "0" with no percentage, since there is nothing to divide by. A
  // Breakdown appears only when there are groups.
  const Case cases[] = {
      {"incomplete, one error",
       1,
       false,
       3,
       0,
       "Scan incomplete: 1 source processing error.\n\n",
       "0 (0.00%)"},
      {"incomplete with findings",
       3,
       false,
       3,
       1,
       "Scan incomplete: 3 source processing errors.\n\n",
       "0 (0.00%)"},
      {"complete with findings", 0, true, 3, 1, "", "0 (0.00%)"},
      {"nothing analysed", 0, true, 0, 0, "No duplicate code found.\n\n", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportSummary summary;
    // The error contents do not matter here, because the opening line shows only how many errors
    // there are.
    summary.errors.assign(c.errors, AppError{"failed", std::nullopt, AppErrorKind::Read});
    summary.complete = c.complete;
    summary.files = c.files;
    summary.duplicate_groups = c.groups;
    const std::string text = render_text_summary_only(summary, false);
    // If "Summary" were absent, find would return npos and the whole text would be compared, which
    // would fail the check.
    EXPECT_EQ(text.substr(0, text.find("Summary\n")), c.opening);
    const std::size_t row = text.find("│ Files with duplicates │");
    ASSERT_NE(row, std::string::npos);
    // Only the end of the row is compared, so the check does not depend on how wide the column is.
    const std::string line = text.substr(row, text.find('\n', row) - row);
    const std::string cell = std::string(" ") + c.files_row_cell + " │";
    EXPECT_EQ(line.substr(line.size() - cell.size()), cell) << text;
    EXPECT_EQ(text.find("Breakdown") != std::string::npos, c.groups > 0);
    EXPECT_EQ(text.find("Hotspots"), std::string::npos);  // no hotspots in these summaries
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(TextReportTest, IncompleteLineIsStyledAsAlarm) {
  ReportSummary summary;
  summary.complete = false;
  summary.errors.push_back({"failed", std::nullopt, AppErrorKind::Parse});
  const std::string text = render_text_summary_only(summary, true);
  // rfind with position 0 tests for a prefix: the bold red incomplete line must be the very first
  // thing in the text.
  EXPECT_EQ(text.rfind(B RED "Scan incomplete: 1 source processing error." R "\n\n", 0), 0U);
}

}  // namespace
}  // namespace tawn::report

#undef B
#undef DIM
#undef RED
#undef GREEN
#undef YELLOW
#undef BLUE
#undef MAGENTA
#undef CYAN
#undef ORANGE
#undef R
