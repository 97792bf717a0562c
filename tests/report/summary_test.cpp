/*
 * Tests two functions. summarize_report condenses a built Report into counts by context, scope and
 * distribution, totals copied from the report, and a ranked list of hotspot files.
 * summarize_groups counts the same summary directly from prepared files and duplicate groups.
 * finding_at builds findings from a list of paths plus the three dimensions, so each test's counts
 * can be worked out by hand. A randomized test compares the two functions through both summary
 * renderings. A failure test requires both to refuse the same bad groups with the same message.
 */
#include "report/summary.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/report_fixtures.h"
#include "report/summary_json.h"
#include "report/text_report.h"

namespace tawn::report {
namespace {

using engine::Context;
using engine::Scope;

// Each path becomes one four-line location, from line to line + 3, and start lines step by 10, so
// locations in the same file never overlap. occurrences is set to the number of paths, while lines
// and files keep their defaults.
Finding finding_at(std::vector<std::string> paths,
                   Context context = Context::Executable,
                   Scope scope = Scope::Function,
                   Distribution distribution = Distribution::CrossFile) {
  Finding finding;
  finding.code = "DUP001";
  std::uint64_t line = 1;
  for (std::string& path : paths) {
    finding.locations.push_back({std::move(path), std::nullopt, line, line + 3});
    line += 10;
  }
  finding.occurrences = static_cast<std::uint32_t>(finding.locations.size());
  finding.context = context;
  finding.scope = scope;
  finding.distribution = distribution;
  return finding;
}

// With no findings, every total copied from the report must pass through unchanged, and every
// derived count must be zero or empty. The second argument only sets analysis.ignore_files, which
// the last line checks with true.
TEST(SummarizeReportTest, EmptyReportCopiesTotals) {
  Report report;
  report.analysis.min_lines = 9;
  report.errors = {{"failed to parse a.py", "a.py", AppErrorKind::Parse}};
  report.tool_version = "2.2.0-rc.1";
  report.files = 3;
  report.source_lines = 40;
  report.analyzed_lines = 30;
  report.complete = false;
  const ReportSummary summary = summarize_report(report, false);
  EXPECT_EQ(summary.analysis.settings.min_lines, 9U);
  EXPECT_FALSE(summary.analysis.ignore_files);
  EXPECT_EQ(summary.errors, report.errors);
  EXPECT_EQ(summary.tool_version, "2.2.0-rc.1");
  EXPECT_EQ(summary.files, 3U);
  EXPECT_EQ(summary.source_lines, 40U);
  EXPECT_EQ(summary.analyzed_lines, 30U);
  EXPECT_EQ(summary.files_with_duplicates, 0U);
  EXPECT_EQ(summary.occurrences, 0U);
  EXPECT_EQ(summary.context, ContextCounts{});
  EXPECT_EQ(summary.scope, ScopeCounts{});
  EXPECT_EQ(summary.distribution, DistributionCounts{});
  EXPECT_TRUE(summary.hotspots.empty());
  EXPECT_FALSE(summary.complete);
  EXPECT_EQ(summary.schema_version, 1U);
  EXPECT_TRUE(summarize_report(report, true).analysis.ignore_files);
}

TEST(SummarizeReportTest, CountsPerDimension) {
  Report report;
  report.findings = {
      finding_at({"a.py", "a.py"}, Context::Declarative, Scope::Class, Distribution::SameFile),
      finding_at({"a.py", "b.py", "b.py"}, Context::Mixed, Scope::Mixed, Distribution::Hybrid),
      finding_at({"b.py", "c.py"}, Context::Executable, Scope::Module),
      finding_at({"c.py", "d.py"}, Context::Executable, Scope::Function),
  };
  report.duplicate_groups = 4;
  // Distribution is CrossFile for the two findings that use the default, plus one SameFile and one
  // Hybrid, hence {2, 1, 1}.
  const ReportSummary summary = summarize_report(report, true);
  EXPECT_EQ(summary.context, (ContextCounts{2, 1, 1}));
  EXPECT_EQ(summary.scope, (ScopeCounts{1, 1, 1, 1}));
  EXPECT_EQ(summary.distribution, (DistributionCounts{2, 1, 1}));
  // Occurrences add up the locations of all findings: 2 + 3 + 2 + 2 = 9. files_with_duplicates
  // counts the distinct paths a, b, c and d.
  EXPECT_EQ(summary.occurrences, 9U);
  EXPECT_EQ(summary.files_with_duplicates, 4U);
  // b.py: three locations in two groups; a.py: three locations in two groups, tie on both
  // counts broken by path; then c.py (two groups, two locations), then d.py.
  const std::vector<Hotspot> expected = {
      {"a.py", 2, 3}, {"b.py", 2, 3}, {"c.py", 2, 2}, {"d.py", 1, 1}};
  EXPECT_EQ(summary.hotspots, expected);
}

// z.py has five occurrences in a single group, yet it ranks below y.py with two groups, so the
// group count decides first. Six files tie at one group and one occurrence. Ordering them by path
// keeps a, b and c and drops d, e and f, leaving five hotspots. The eight distinct paths give
// files_with_duplicates 8.
TEST(SummarizeReportTest, HotspotsRankGroupsBeforeOccurrencesAndKeepFive) {
  Report report;
  report.findings = {
      finding_at({"z.py", "z.py", "z.py", "z.py", "z.py"},
                 Context::Executable,
                 Scope::Function,
                 Distribution::SameFile),
      finding_at({"y.py", "f.py"}),
      finding_at({"y.py", "e.py"}),
      finding_at({"d.py", "c.py"}),
      finding_at({"b.py", "a.py"}),
  };
  const ReportSummary summary = summarize_report(report, true);
  EXPECT_EQ(summary.files_with_duplicates, 8U);
  const std::vector<Hotspot> expected = {
      {"y.py", 2, 2}, {"z.py", 1, 5}, {"a.py", 1, 1}, {"b.py", 1, 1}, {"c.py", 1, 1}};
  EXPECT_EQ(summary.hotspots, expected);
}

// Every hotspot ties at one group and one occurrence, so path order alone decides. 'Z' comes
// before 'a', and "a.py" comes before "a/b.py" because '.' is below '/'. The path starting with a
// byte above ASCII sorts last. This rules out case folding and locale-aware comparison.
TEST(SummarizeReportTest, HotspotPathsCompareAsBytes) {
  Report report;
  report.findings = {finding_at({"a/b.py", "a.py"}), finding_at({"\xC3\xA9.py", "Z.py"})};
  const ReportSummary summary = summarize_report(report, true);
  std::vector<std::string> paths;
  for (const Hotspot& hotspot : summary.hotspots) {
    paths.push_back(hotspot.path);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"Z.py", "a.py", "a/b.py", "\xC3\xA9.py"}));
}

// Everything a summary shows, in both of its forms.
std::string shown(const ReportSummary& summary) {
  // A JSON rendering failure is recorded and replaced by an empty string, so the text part still
  // gets compared.
  auto json = render_summary_json(summary);
  EXPECT_TRUE(json) << json.error().message;
  // Joining both renderings lets one EXPECT_EQ cover every field that either form shows.
  return (json ? *json : std::string()) + "\n" + render_text_summary_only(summary, false);
}

// Counting from the groups gives what condensing their report gives, whatever the files share:
// "/p/a.py" below the root and the relative "a.py" outside it both show as "a.py", so their
// locations count as one hotspot while the files still count apart for the distribution.
TEST(SummarizeGroupsTest, AgreesWithTheSummaryOfTheReport) {
  // A fixed seed makes all 40 rounds the same on every run, so a failure can be reproduced.
  std::mt19937 random(33);
  // Three different m.py files lie inside and outside the root, alongside the two paths that both
  // show as "a.py".
  const std::vector<std::filesystem::path> paths = {
      "/p/m.py", "/p/a.py", "a.py", "/p/pkg/m.py", "/elsewhere/m.py", "/p/z.py"};
  std::vector<engine::PreparedFile> files;
  for (const std::filesystem::path& path : paths) {
    files.push_back(fixtures::make_file(path, "", fixtures::random_lines(random, 30)));
  }
  const engine::AnalysisSettings settings;
  const std::vector<AppError> errors = {{"failed to parse x.py", "x.py", AppErrorKind::Parse}};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round draws between 0 and 59 groups, so an empty list of groups is covered too.
    const auto groups = fixtures::random_groups(random, files, random() % 60);
    // The last flag alternates between rounds, so both of its values are compared.
    const ReportInput input{settings, errors, "/p", false, round % 2 == 0};
    auto report = build_report(files, groups, input);
    ASSERT_TRUE(report) << report.error().message;
    // ignore_files is only given when summarizing, so one built report serves both values.
    for (const bool ignore_files : {true, false}) {
      auto counted = summarize_groups(files, groups, input, ignore_files);
      ASSERT_TRUE(counted) << counted.error().message;
      EXPECT_EQ(shown(*counted), shown(summarize_report(*report, ignore_files)));
    }
  }
}

// Each case holds groups that build_report refuses, one of them a group with no locations.
// summarize_groups must refuse them too, with MetricsInvalid and exactly the same message.
TEST(SummarizeGroupsTest, FailsAsTheReportDoes) {
  const std::vector<engine::PreparedFile> files = {fixtures::make_plain_file("/p/a.py", 10),
                                                   fixtures::make_plain_file("/p/b.py", 10)};
  const std::vector<std::vector<engine::DuplicateGroup>> cases = {
      {fixtures::make_group({{0, 0, 2}, {1, 0, 2}}, 2),
       fixtures::make_group({{7, 0, 2}, {0, 0, 2}}, 2)},
      {fixtures::make_group({{0, 0, 2}, {1, 9, 2}}, 2)},
      {engine::DuplicateGroup{{}, 2, 2}},
  };
  const engine::AnalysisSettings settings;
  const std::vector<AppError> errors;
  const ReportInput input{settings, errors, "/p"};
  for (const auto& groups : cases) {
    auto report = build_report(files, groups, input);
    auto counted = summarize_groups(files, groups, input, true);
    // Both must fail before error() is read on either result.
    ASSERT_FALSE(report);
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error().code, ReportErrorCode::MetricsInvalid);
    EXPECT_EQ(counted.error().message, report.error().message);
  }
}

}  // namespace
}  // namespace tawn::report
