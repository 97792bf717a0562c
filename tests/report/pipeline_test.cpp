// Detection output through the report and the text renderer, on hand-made prepared files.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/corpus.h"
#include "engine/detect.h"
#include "report/model.h"
#include "report/report_fixtures.h"
#include "report/summary.h"
#include "report/text_report.h"

namespace tawn::report {
namespace {

using engine::Context;
using engine::Scope;
using fixtures::LineSpec;

TEST(ReportPipelineTest, DetectedGroupsRenderAsText) {
  // The same four-line function body in two files, CRLF in one of them. The corpus puts
  // pkg/util.py first (component order); the report lists pkg.py first (byte order).
  const std::vector<LineSpec> body = {
      {"total = 0", 1, Context::Executable, Scope::Function},
      {"for item in items:", 2, Context::Executable, Scope::Function},
      {"total += item", 3, Context::Executable, Scope::Function},
      {"return total", 5, Context::Executable, Scope::Function},
  };
  std::vector<LineSpec> shifted = body;
  for (LineSpec& line : shifted) {
    line.physical_line += 10;
  }
  const std::string lf_source =
      "def f(items):\n    total = 0\n    for item in items:\n        total += item\n\n"
      "    return total\n";
  std::string crlf_source(10, '\n');
  crlf_source +=
      "def g(items):\r\n    total = 0\r\n    for item in items:\r\n        total += item\r\n\r\n"
      "    return total\r\n";
  std::vector<engine::PreparedFile> prepared = {
      fixtures::make_file("/proj/pkg/util.py", crlf_source, shifted),
      fixtures::make_file("/proj/pkg.py", lf_source, body),
  };
  auto corpus = engine::build_corpus(std::move(prepared));
  ASSERT_TRUE(corpus) << corpus.error().message;
  // A minimum length of 4 equals the four normalized lines of each body, so exactly one group of
  // two occurrences is expected.
  auto groups = engine::detect_duplicates(*corpus, 4, true);
  ASSERT_TRUE(groups) << groups.error().message;
  ASSERT_EQ(groups->size(), 1U);

  const engine::AnalysisSettings settings;
  const std::vector<AppError> errors;
  auto report =
      build_report(corpus->files, *groups, ReportInput{settings, errors, "/proj", true, true});
  ASSERT_TRUE(report) << report.error().message;
  const ReportSummary summary = summarize_report(*report, true);
  // The last argument false gives output without escape codes, so it can be compared with a
  // literal.
  const std::string text = render_text_report(*report, summary, false);
  const std::string block =
      "DUP001 4 duplicated lines\n"
      "Context: executable\n"
      "Scope: function\n"
      "Occurrences: 2 across 2 files (cross-file)\n"
      "\n"
      "  pkg.py:2-6\n"
      "       2 |     total = 0\n"
      "       3 |     for item in items:\n"
      "       4 |         total += item\n"
      "       5 | \n"
      "       6 |     return total\n"
      "  pkg/util.py:12-16\n"
      "      12 |     total = 0\n"
      "      13 |     for item in items:\n"
      "      14 |         total += item\n"
      "      15 | \n"
      "      16 |     return total\n"
      "\n";
  EXPECT_EQ(text.substr(0, block.size()), block);
  // Everything after the finding blocks is exactly the summary section.
  EXPECT_EQ(text.substr(block.size()), render_text_summary_only(summary, false));
  EXPECT_EQ(report->files, 2U);
  // Source lines count physical lines: 6 in the LF file, and 10 + 6 = 16 in the CRLF file.
  EXPECT_EQ(report->source_lines, 6U + 16U);
  // Analyzed lines are the normalized lines, 4 per file, and 4 duplicated of 8 gives 50 percent.
  EXPECT_EQ(report->analyzed_lines, 8U);
  EXPECT_EQ(report->duplicate_lines, 4U);
  EXPECT_DOUBLE_EQ(report->duplication_percent, 50.0);
}

}  // namespace
}  // namespace tawn::report
