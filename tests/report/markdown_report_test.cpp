/*
 * Checks the text of render_markdown_report for sample reports from samples::, with the title and
 * shared warning texts from testing::. A report renders as the title, then any incomplete warning
 * and error list, then one section per finding with a heading per location. When a location has
 * source, a fenced python block follows its heading. A Summary list closes the report.
 * push_markdown_inline_code wraps names in code spans, and control characters in names and
 * messages are escaped so that they cannot start new lines.
 */
#include "report/markdown_report.h"

#include <string>

#include <gtest/gtest.h>

#include "report/sample_reports.h"
#include "support/expected_texts.h"

namespace tawn::report {
namespace {

TEST(MarkdownReportTest, FindingsWithSource) {
  // The second finding's source holds a run of three backticks, so its fence grows to four. Counts
  // of one take singular nouns, as in "1 duplicated line" and "1 file". Duplication is 14 of 9000
  // analyzed lines, 0.1556%, shown with two decimals as 0.16%.
  const std::string body =
      "## `DUP001` — 4 duplicated lines\n"
      "\n"
      "**Context:** executable  \n"
      "**Scope:** function  \n"
      "**Occurrences:** 3 across 2 files _(hybrid)_\n"
      "\n"
      "### `app/mod ä.py:3-7`\n"
      "\n"
      "```python\n"
      "    total = 0\n"
      "    for item in items:\n"
      "\n"
      "        total += item\n"
      "    return total\n"
      "```\n"
      "\n"
      "### `app/mod ä.py:20-24`\n"
      "\n"
      "```python\n"
      "    total = 0\n"
      "    for item in items:\n"
      "\n"
      "        total += item\n"
      "    return total\n"
      "```\n"
      "\n"
      "### `app/util.py:9998-10002`\n"
      "\n"
      "```python\n"
      "    total = 0\n"
      "    for item in items:\n"
      "\n"
      "        total += item\n"
      "    return total\n"
      "```\n"
      "\n"
      "## `DUP001` — 1 duplicated line\n"
      "\n"
      "**Context:** declarative  \n"
      "**Scope:** module  \n"
      "**Occurrences:** 2 across 1 file _(same-file)_\n"
      "\n"
      "### `app/util.py:1-1`\n"
      "\n"
      "````python\n"
      "NAMES = [\"`a`\", \"```b\"]\n"
      "````\n"
      "\n"
      "### `app/util.py:9-9`\n"
      "\n"
      "````python\n"
      "NAMES = [\"`a`\", \"```b\"]\n"
      "````\n"
      "\n"
      "## Summary\n"
      "\n"
      "- **Files:** 2\n"
      "- **Source lines:** 10120\n"
      "- **Analyzed lines:** 9000\n"
      "- **Duplicate groups:** 2\n"
      "- **Duplicate lines:** 14\n"
      "- **Duplication:** 0.16%\n";
  EXPECT_EQ(render_markdown_report(samples::two_file_report(true)), testing::kMarkdownTitle + body);
}

// Without source, each location heading is followed by one blank line and then the next heading,
// with no empty fence between them.
TEST(MarkdownReportTest, LocationsWithoutSourceFollowEachOther) {
  Report report = samples::two_file_report(false);
  report.findings.erase(report.findings.begin());
  const std::string text = render_markdown_report(report);
  EXPECT_NE(text.find("_(same-file)_\n"
                      "\n"
                      "### `app/util.py:1-1`\n"
                      "\n"
                      "### `app/util.py:9-9`\n"
                      "\n"
                      "## Summary\n"),
            std::string::npos)
      << text;
}

TEST(MarkdownReportTest, CleanScan) {
  EXPECT_EQ(render_markdown_report(samples::clean_report()),
            std::string(testing::kMarkdownTitle) +
                "No duplicate code found.\n"
                "\n"
                "## Summary\n"
                "\n"
                "- **Files:** 3\n"
                "- **Source lines:** 1234567\n"
                "- **Analyzed lines:** 1000\n"
                "- **Duplicate groups:** 0\n"
                "- **Duplicate lines:** 0\n"
                "- **Duplication:** 0.00%\n");
}

// The error with a path starts with that path as inline code; because `odd`.py begins with a
// backtick, it gets two-backtick delimiters and padding spaces. The error without a path is its
// message alone. With the scan incomplete, the no-findings line speaks of successfully processed
// source.
TEST(MarkdownReportTest, IncompleteScanWithoutFindings) {
  EXPECT_EQ(render_markdown_report(samples::incomplete_report()),
            std::string(testing::kMarkdownTitle) + testing::kMarkdownIncompleteWarning +
                testing::kMarkdownErrorsHeading +
                "- `` `odd`.py ``: failed to parse `odd`.py: invalid syntax\n"
                "- failed to read source: permission denied\n"
                "\n"
                "No duplicate code found in successfully processed source.\n"
                "\n"
                "## Summary\n"
                "\n"
                "- **Files:** 3\n"
                "- **Source lines:** 1234567\n"
                "- **Analyzed lines:** 1000\n"
                "- **Duplicate groups:** 0\n"
                "- **Duplicate lines:** 0\n"
                "- **Duplication:** 0.00%\n");
}

TEST(MarkdownReportTest, ControlsInNamesCannotStartLines) {
  const std::string name = "n\n## injected\r.py";
  const std::string shown = "n\\n## injected\\r.py";
  Report report = samples::two_file_report(false);
  report.complete = false;
  report.findings[0].locations[0].path = name;
  report.errors = {{"failed to read " + name + ": \x1b]0;T\x07", name, AppErrorKind::Read}};
  const std::string text = render_markdown_report(report);
  EXPECT_NE(text.find("\n- `" + shown + "`: failed to read " + shown + ": \\u{1b}]0;T\\u{7}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n### `" + shown + ":3-7`\n"), std::string::npos) << text;
  // No output line may begin with the injected heading, and no raw carriage return, escape or bell
  // byte may remain.
  EXPECT_EQ(text.find("\n## injected"), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of("\r\x1b\x07"), std::string::npos);
}

TEST(MarkdownReportTest, IncompleteScanWithFindingsGoesStraightToThem) {
  Report report = samples::two_file_report(false);
  report.complete = false;
  const std::string text = render_markdown_report(report);
  // With findings present, the text up to the first finding heading is exactly the title followed
  // by the incomplete warning.
  EXPECT_EQ(text.substr(0, text.find("## `DUP001`")),
            std::string(testing::kMarkdownTitle) + testing::kMarkdownIncompleteWarning);
}

TEST(MarkdownReportTest, SourceFences) {
  struct Case {
    const char* name;
    const char* source;
    const char* block;
  };
  // A fence has at least three backticks and one more than the longest backtick run in the source,
  // so a run of five gets six. An empty source still gets a blank line inside the fence, and a
  // source that ends in a line feed gets no second one.
  const Case cases[] = {
      {"empty source still gets its own line", "", "```python\n\n```\n\n"},
      {"final line feed is not doubled", "x = 1\n", "```python\nx = 1\n```\n\n"},
      {"short backtick runs keep three", "a = '``'", "```python\na = '``'\n```\n\n"},
      {"fence outgrows the longest run", "`````", "``````python\n`````\n``````\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report report = samples::two_file_report(false);
    report.findings.resize(1);
    report.findings[0].locations = {{"a.py", std::string(c.source), 1, 1}};
    const std::string text = render_markdown_report(report);
    EXPECT_NE(text.find(std::string("### `a.py:1-1`\n\n") + c.block + "## Summary\n"),
              std::string::npos)
        << text;
  }
}

TEST(MarkdownReportTest, InlineCode) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The delimiter is one backtick longer than the longest run in the text, so a``b gets three.
  // Text that starts or ends with a backtick is padded with one space on each side. Spaces already
  // present are kept as they are, and empty text gives two bare backticks.
  const Case cases[] = {
      {"", "``"},
      {"plain.py", "`plain.py`"},
      {" spaced ", "` spaced `"},
      {"a``b", "```a``b```"},
      {"`start", "`` `start ``"},
      {"end`", "`` end` ``"},
      {"`", "`` ` ``"},
      {"a`b```c", "````a`b```c````"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "> ";
    push_markdown_inline_code(out, c.text);
    EXPECT_EQ(out, std::string("> ") + c.expected);
  }
}

}  // namespace
}  // namespace tawn::report
