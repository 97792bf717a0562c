#include "report/summary.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::report {
namespace {

using engine::Context;
using engine::Scope;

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
  const ReportSummary summary = summarize_report(report, true);
  EXPECT_EQ(summary.context, (ContextCounts{2, 1, 1}));
  EXPECT_EQ(summary.scope, (ScopeCounts{1, 1, 1, 1}));
  EXPECT_EQ(summary.distribution, (DistributionCounts{2, 1, 1}));
  EXPECT_EQ(summary.occurrences, 9U);
  EXPECT_EQ(summary.files_with_duplicates, 4U);
  // b.py: three locations in two groups; a.py: three locations in two groups, tie on both
  // counts broken by path; then c.py (two groups, two locations), then d.py.
  const std::vector<Hotspot> expected = {
      {"a.py", 2, 3}, {"b.py", 2, 3}, {"c.py", 2, 2}, {"d.py", 1, 1}};
  EXPECT_EQ(summary.hotspots, expected);
}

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

}  // namespace
}  // namespace tawn::report
