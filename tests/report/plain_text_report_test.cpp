/*
 * Checks the plain-text report built from the sample reports. Its finding blocks must equal the
 * uncoloured text report byte for byte, and two closing sentences replace the summary section. The
 * cases cover numbered source excerpts, how source text is split into lines, singular and plural
 * wording, and the percentage rounded to two decimals.
 */
#include "report/plain_text_report.h"

#include <string>

#include <gtest/gtest.h>

#include "report/sample_reports.h"
#include "report/summary.h"
#include "report/text_report.h"

namespace tawn::report {
namespace {

TEST(PlainTextReportTest, FindingsWithSource) {
  // Each gutter is four spaces plus the number right-aligned to width four, so 10000 overflows and
  // pushes the bar one column right. The closing percentage is 100 * 14 / 9000 = 0.1555...,
  // printed as 0.16.
  EXPECT_EQ(render_plain_text_report(samples::two_file_report(true)),
            "DUP001 4 duplicated lines\n"
            "Context: executable\n"
            "Scope: function\n"
            "Occurrences: 3 across 2 files (hybrid)\n"
            "\n"
            "  app/mod ä.py:3-7\n"
            "       3 |     total = 0\n"
            "       4 |     for item in items:\n"
            "       5 | \n"
            "       6 |         total += item\n"
            "       7 |     return total\n"
            "  app/mod ä.py:20-24\n"
            "      20 |     total = 0\n"
            "      21 |     for item in items:\n"
            "      22 | \n"
            "      23 |         total += item\n"
            "      24 |     return total\n"
            "  app/util.py:9998-10002\n"
            "    9998 |     total = 0\n"
            "    9999 |     for item in items:\n"
            "    10000 | \n"
            "    10001 |         total += item\n"
            "    10002 |     return total\n"
            "\n"
            "DUP001 1 duplicated line\n"
            "Context: declarative\n"
            "Scope: module\n"
            "Occurrences: 2 across 1 file (same-file)\n"
            "\n"
            "  app/util.py:1-1\n"
            "       1 | NAMES = [\"`a`\", \"```b\"]\n"
            "  app/util.py:9-9\n"
            "       9 | NAMES = [\"`a`\", \"```b\"]\n"
            "\n"
            "Found 2 duplicate groups.\n"
            "14 duplicate lines (0.16%).\n");
}

// The blocks must be the text report's own, byte for byte, so both files read alike.
TEST(PlainTextReportTest, BlocksEqualUncolouredTextReport) {
  for (const bool with_source : {false, true}) {
    SCOPED_TRACE(with_source);
    const Report report = samples::two_file_report(with_source);
    const std::string plain = render_plain_text_report(report);
    const std::string text = render_text_report(report, summarize_report(report, true), false);
    // The blocks end where "Found " begins. The text report must continue at that point with its
    // Summary heading, both with and without source text.
    const std::string blocks = plain.substr(0, plain.find("Found "));
    EXPECT_EQ(text.substr(0, blocks.size()), blocks);
    EXPECT_EQ(text.substr(blocks.size(), 8), "Summary\n");
  }
}

// Only a "\r" directly before a "\n" goes; a final "\n" adds no empty numbered line.
TEST(PlainTextReportTest, SourceLineSplitting) {
  struct Case {
    const char* source;
    const char* lines;
  };
  const Case cases[] = {
      {"a = 1\r\nb = 2\r", "       7 | a = 1\n       8 | b = 2\r\n"},
      {"a = 1\n", "       7 | a = 1\n"},
      {"a\rb\n\nc", "       7 | a\rb\n       8 | \n       9 | c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Report report = samples::two_file_report(false);
    // Only one finding is kept, with its locations replaced, so the block is followed directly by
    // a blank line and the closing "Found " line.
    report.findings.resize(1);
    report.findings[0].locations = {{"a.py", std::string(c.source), 7, 9}};
    const std::string text = render_plain_text_report(report);
    EXPECT_NE(text.find(std::string("  a.py:7-9\n") + c.lines + "\nFound "), std::string::npos)
        << text;
  }
}

TEST(PlainTextReportTest, ClosingLines) {
  struct Case {
    const char* name;
    Report report;
    const char* expected;
  };
  // One line out of the 9000 analyzed would be far below 33.33%, so the printed value is the
  // stored percentage, 100 / 3 rounded to 33.33, not one recomputed from the counts. Both "group"
  // and "line" come out singular.
  Report one_group = samples::two_file_report(false);
  one_group.findings.resize(1);
  one_group.duplicate_groups = 1;
  one_group.duplicate_lines = 1;
  one_group.duplication_percent = 100.0 / 3;
  // 0.125 is exact in binary, so it is a true tie between 0.12 and 0.13.
  Report half = samples::clean_report();
  half.duplication_percent = 0.125;  // ties to even: 0.12
  // The incomplete report carries two errors, yet its plain output is the same two lines as a
  // clean scan.
  const Case cases[] = {
      {"clean", samples::clean_report(), "No duplicate code found.\n0 duplicate lines (0.00%).\n"},
      {"incomplete scans read like complete ones",
       samples::incomplete_report(),
       "No duplicate code found.\n0 duplicate lines (0.00%).\n"},
      {"singular words", one_group, "Found 1 duplicate group.\n1 duplicate line (33.33%).\n"},
      {"two decimals, nearest", half, "No duplicate code found.\n0 duplicate lines (0.12%).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = render_plain_text_report(c.report);
    const std::string expected = c.expected;
    // In general only the tail is compared. When there are no findings, the two closing lines must
    // be the whole output.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
    if (c.report.findings.empty()) {
      EXPECT_EQ(text, expected);
    }
  }
}

}  // namespace
}  // namespace tawn::report
