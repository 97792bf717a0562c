/*
 * Checks build_report and build_finding, which turn prepared files and engine duplicate groups
 * into a Report. Each group becomes one DUP001 finding with a distribution, a file count, merged
 * context and scope, and a fingerprint. Its locations carry 1-based physical lines, paths relative
 * to the root, and optional source text. Findings are ordered by compare_findings, and the metrics
 * are validated before any finding is built. Building on several threads must give the same
 * findings or the same first error as one thread. Fixtures build files from line specs, and groups
 * from occurrences given as file index, first normalized line and length.
 */
#include "report/model.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/report_fixtures.h"

namespace tawn::report {
namespace {

using engine::Context;
using engine::DuplicateGroup;
using engine::Occurrence;
using engine::PreparedFile;
using engine::Scope;
using fixtures::LineSpec;
using fixtures::make_file;
using fixtures::make_group;
using fixtures::make_plain_file;
using fixtures::random_groups;
using fixtures::random_lines;

const engine::AnalysisSettings kSettings{};
const std::vector<AppError> kNoErrors{};

// By default the root is /p, so files under it show relative paths, source is off and the scan is
// complete.
ReportInput input_for(std::optional<std::filesystem::path> root = "/p",
                      bool show_source = false,
                      bool complete = true) {
  return ReportInput{kSettings, kNoErrors, std::move(root), show_source, complete};
}

TEST(BuildReportTest, DistributionAndFileCount) {
  const std::vector<PreparedFile> files = {make_plain_file("/p/a.py", 20),
                                           make_plain_file("/p/b.py", 20),
                                           make_plain_file("/p/c.py", 20)};
  struct Case {
    const char* name;
    std::vector<Occurrence> occurrences;
    Distribution distribution;
    std::uint32_t files;
  };
  // When every occurrence lies in one file, the distribution is same-file. When each lies in its
  // own file, it is cross-file. When one file holds two occurrences and another file holds one, it
  // is hybrid, whichever file repeats.
  const Case cases[] = {
      {"one file", {{0, 0, 3}, {0, 5, 3}}, Distribution::SameFile, 1},
      {"two files, one twice", {{0, 0, 3}, {0, 5, 3}, {1, 0, 3}}, Distribution::Hybrid, 2},
      {"repeat in the later file", {{0, 0, 3}, {1, 0, 3}, {1, 5, 3}}, Distribution::Hybrid, 2},
      {"three files", {{0, 0, 3}, {1, 0, 3}, {2, 4, 3}}, Distribution::CrossFile, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DuplicateGroup> groups = {make_group(c.occurrences, 3)};
    auto report = build_report(files, groups, input_for());
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->findings.size(), 1U);
    const Finding& finding = report->findings.front();
    EXPECT_EQ(finding.distribution, c.distribution);
    EXPECT_EQ(finding.files, c.files);
    EXPECT_EQ(finding.occurrences, c.occurrences.size());
    EXPECT_EQ(finding.lines, 3U);
    EXPECT_EQ(finding.code, "DUP001");
  }
}

TEST(BuildReportTest, ContextAndScopeMergeOverEveryLine) {
  using C = Context;
  using S = Scope;
  struct Case {
    const char* name;
    std::vector<std::pair<C, S>> first;   // the lines of the first occurrence
    std::vector<std::pair<C, S>> second;  // of the second
    C context;
    S scope;
  };
  // Context and scope each merge over every line of every occurrence. A single value throughout is
  // kept. Any disagreement, inside one occurrence or between two, gives Mixed, and a later
  // agreeing line does not undo Mixed.
  const Case cases[] = {
      {"uniform",
       {{C::Executable, S::Function}, {C::Executable, S::Function}},
       {{C::Executable, S::Function}, {C::Executable, S::Function}},
       C::Executable,
       S::Function},
      {"one declarative line in the second occurrence",
       {{C::Executable, S::Function}, {C::Executable, S::Function}},
       {{C::Executable, S::Function}, {C::Declarative, S::Function}},
       C::Mixed,
       S::Function},
      {"occurrences differ as wholes",
       {{C::Declarative, S::Class}, {C::Declarative, S::Class}},
       {{C::Declarative, S::Module}, {C::Declarative, S::Module}},
       C::Declarative,
       S::Mixed},
      {"mixed stays mixed when a later line returns",
       {{C::Executable, S::Module}, {C::Declarative, S::Module}, {C::Executable, S::Module}},
       {{C::Executable, S::Module}, {C::Executable, S::Module}, {C::Executable, S::Module}},
       C::Mixed,
       S::Module},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines_of = [](const std::vector<std::pair<C, S>>& pairs) {
      std::vector<LineSpec> lines;
      for (std::uint32_t i = 0; i < pairs.size(); ++i) {
        lines.push_back({"x" + std::to_string(i), i, pairs[i].first, pairs[i].second});
      }
      return lines;
    };
    const std::vector<PreparedFile> files = {make_file("/p/a.py", "", lines_of(c.first)),
                                             make_file("/p/b.py", "", lines_of(c.second))};
    const auto length = static_cast<std::uint32_t>(c.first.size());
    const std::vector<DuplicateGroup> groups = {make_group({{0, 0, length}, {1, 0, length}}, 2)};
    auto report = build_report(files, groups, input_for());
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->findings[0].context, c.context);
    EXPECT_EQ(report->findings[0].scope, c.scope);
  }
}

// Lines around an occurrence, however they differ, do not count.
TEST(BuildReportTest, ContextAndScopeLookOnlyInsideTheOccurrence) {
  using C = Context;
  using S = Scope;
  const std::vector<std::pair<C, S>> pairs = {{C::Declarative, S::Module},
                                              {C::Executable, S::Function},
                                              {C::Executable, S::Function},
                                              {C::Executable, S::Function},
                                              {C::Declarative, S::Function},
                                              {C::Declarative, S::Module}};
  std::vector<LineSpec> lines;
  for (std::uint32_t i = 0; i < pairs.size(); ++i) {
    lines.push_back({"x" + std::to_string(i), i, pairs[i].first, pairs[i].second});
  }
  const std::vector<PreparedFile> files = {make_file("/p/a.py", "", lines),
                                           make_file("/p/b.py", "", lines)};
  struct Case {
    std::uint32_t first_line;
    std::uint32_t length;
    C context;
    S scope;
  };
  const Case cases[] = {
      {1, 3, C::Executable, S::Function},
      {2, 1, C::Executable, S::Function},
      {1, 4, C::Mixed, S::Function},
      {0, 2, C::Mixed, S::Mixed},
      {4, 2, C::Declarative, S::Mixed},
      {5, 1, C::Declarative, S::Module},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first_line) + "+" + std::to_string(c.length));
    const std::vector<DuplicateGroup> groups = {
        make_group({{0, c.first_line, c.length}, {1, c.first_line, c.length}}, 1)};
    auto report = build_report(files, groups, input_for());
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->findings[0].context, c.context);
    EXPECT_EQ(report->findings[0].scope, c.scope);
  }
}

TEST(BuildReportTest, LocationsCarryPhysicalLinesAndDisplayPaths) {
  // Two normalized lines spread over physical lines 3..9 (blank and comment lines between).
  const std::vector<LineSpec> lines = {{"f()", 2}, {"g()", 8}};
#ifndef _WIN32
  const std::filesystem::path not_utf8 =
      "/p/\xff"
      "bad.py";
#else  // a Windows name is not UTF-8 when it holds an unpaired surrogate
  const std::filesystem::path not_utf8 =
      L"/p/\xD800"
      L"bad.py";
#endif
  // Paths under the root lose the root, and paths outside it stay absolute. A name that is invalid
  // in its platform encoding still gets a display string, with its bad part replaced.
  const std::vector<PreparedFile> files = {
      make_file("/p/pkg/mod.py", "", lines),
      make_file("/elsewhere/x.py", "", lines),
      make_file(not_utf8, "", lines),
      make_file("/prefix/a.py", "", lines),
  };
  const std::vector<DuplicateGroup> groups = {
      make_group({{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {3, 0, 2}}, 2)};
  auto report = build_report(files, groups, input_for("/p"));
  ASSERT_TRUE(report) << report.error().message;
  std::vector<std::string> paths;
  for (const FindingLocation& location : report->findings[0].locations) {
    paths.push_back(location.path);
    EXPECT_EQ(location.start_line, 3U);
    EXPECT_EQ(location.end_line, 9U);
    EXPECT_FALSE(location.source.has_value());
  }
  // Sorted by path bytes; "/prefix" is outside "/p" although its text starts with it.
  const std::vector<std::string> expected = {"/elsewhere/x.py",
                                             "/prefix/a.py",
                                             "pkg/mod.py",
                                             "\xEF\xBF\xBD"
                                             "bad.py"};
  // / is byte 0x2F, which sorts below p (0x70), and the bytes starting 0xEF sort last.
  EXPECT_EQ(paths, expected);
}

TEST(BuildReportTest, ShowSourceDropsCarriageReturnsBeforeLineFeeds) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<LineSpec> lines;
    std::string expected;
  };
  // Source runs from the first line of the occurrence to its last, blank lines between included,
  // with no final line feed. A carriage return is dropped only where a line feed follows it.
  const Case cases[] = {
      {"crlf", "a = 1\r\n\r\nb = 2\r\nc = 3\r\n", {{"a = 1", 0}, {"b = 2", 2}}, "a = 1\n\nb = 2"},
      {"final line keeps its lone carriage return",
       "a = 1\nb = 2\r",
       {{"a = 1", 0}, {"b = 2", 1}},
       "a = 1\nb = 2\r"},
      {"carriage return inside a line",
       "a\r= 1\nb = 2\n",
       {{"a\r= 1", 0}, {"b = 2", 1}},
       "a\r= 1\nb = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PreparedFile> files = {make_file("/p/a.py", c.source, c.lines),
                                             make_file("/p/b.py", c.source, c.lines)};
    const std::vector<DuplicateGroup> groups = {make_group({{0, 0, 2}, {1, 0, 2}}, 2)};
    auto report = build_report(files, groups, input_for("/p", true));
    ASSERT_TRUE(report) << report.error().message;
    for (const FindingLocation& location : report->findings[0].locations) {
      ASSERT_TRUE(location.source.has_value());
      EXPECT_EQ(*location.source, c.expected);
    }
  }
}

TEST(BuildReportTest, FindingsFollowPathBytesNotCorpusOrder) {
  // The corpus puts a/b.py before a.py (component order); "/" sorts after "." as a byte.
  const std::vector<PreparedFile> files = {make_plain_file("/p/a/b.py", 30),
                                           make_plain_file("/p/a.py", 30)};
  const std::vector<DuplicateGroup> groups = {
      make_group({{0, 0, 4}, {0, 10, 4}}, 4),  // a/b.py only
      make_group({{1, 0, 3}, {1, 10, 3}}, 3),  // a.py at line 1, fewer lines
      make_group({{1, 0, 5}, {1, 20, 5}}, 5),  // a.py at line 1, more lines: first
  };
  auto report = build_report(files, groups, input_for());
  ASSERT_TRUE(report) << report.error().message;
  ASSERT_EQ(report->findings.size(), 3U);
  // The order is path bytes of the first location, then start line, then more lines first. So the
  // 5-line a.py group leads, the 3-line one follows, and a/b.py comes last.
  EXPECT_EQ(report->findings[0].locations[0].path, "a.py");
  EXPECT_EQ(report->findings[0].lines, 5U);
  EXPECT_EQ(report->findings[1].locations[0].path, "a.py");
  EXPECT_EQ(report->findings[1].lines, 3U);
  EXPECT_EQ(report->findings[2].locations[0].path, "a/b.py");
}

TEST(CompareFindingsTest, TieBreakers) {
  auto finding = [](std::uint32_t lines, std::vector<FindingLocation> locations) {
    Finding f;
    f.lines = lines;
    f.locations = std::move(locations);
    return f;
  };
  const FindingLocation a1{"a.py", std::nullopt, 1, 4};
  const FindingLocation a9{"a.py", std::nullopt, 9, 12};
  const FindingLocation b1{"b.py", std::nullopt, 1, 4};
  const FindingLocation b1_long{"b.py", std::nullopt, 1, 6};
  struct Case {
    const char* name;
    Finding left;
    Finding right;
    int expected;
  };
  // Each case differs only in the key its name gives. For example, "then start line" puts start 1
  // before start 9 in a.py, although ordering by size alone would put the 9-line finding first.
  const Case cases[] = {
      {"path first", finding(1, {a9}), finding(9, {b1}), -1},
      {"then start line", finding(1, {a1, b1}), finding(9, {a9}), -1},
      {"then more lines first", finding(3, {a1, b1}), finding(5, {a1, b1}), 1},
      {"then later locations", finding(4, {a1, b1}), finding(4, {a1, b1_long}), -1},
      {"then the shorter list", finding(4, {a1, b1}), finding(4, {a1, b1, b1_long}), -1},
      {"equal", finding(4, {a1, b1}), finding(4, {a1, b1}), 0},
      {"source text takes no part",
       finding(4, {a1}),
       finding(4, {FindingLocation{"a.py", "x", 1, 4}}),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compare_findings(c.left, c.right), c.expected);
    // Swapping the sides must negate the result, so the order is antisymmetric and ties give 0
    // both ways.
    EXPECT_EQ(compare_findings(c.right, c.left), -c.expected);
  }
}

TEST(BuildReportTest, CopiesSettingsMetricsAndCompleteness) {
  engine::AnalysisSettings settings;
  settings.min_lines = 7;
  settings.virtual_source = "stdin.py";
  const std::vector<AppError> errors = {{"failed to read x", "x.py", AppErrorKind::Read}};
  const std::vector<PreparedFile> files = {make_plain_file("/p/a.py", 10)};
  const ReportInput input{settings, errors, "/p", false, false};
  // With no groups and complete false, the totals still come from the files: one file of 10 lines
  // gives 10 source and 10 analyzed lines. The errors are copied as given.
  auto report = build_report(files, std::vector<DuplicateGroup>{}, input);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(report->findings.empty());
  EXPECT_EQ(report->analysis.min_lines, 7U);
  EXPECT_EQ(report->analysis.virtual_source, "stdin.py");
  EXPECT_EQ(report->errors, errors);
  EXPECT_EQ(report->tool_version, "2.2.0-rc.1");
  EXPECT_EQ(report->schema_version, 4U);
  EXPECT_EQ(report->files, 1U);
  EXPECT_EQ(report->source_lines, 10U);
  EXPECT_EQ(report->analyzed_lines, 10U);
  EXPECT_EQ(report->duplicate_groups, 0U);
  EXPECT_FALSE(report->complete);

  const std::vector<DuplicateGroup> groups = {make_group({{0, 0, 3}, {0, 5, 3}}, 3)};
  auto with_group = build_report(files, groups, input_for());
  ASSERT_TRUE(with_group);
  EXPECT_EQ(with_group->duplicate_groups, 1U);
  EXPECT_EQ(with_group->duplicate_lines, 3U);
  // 3 duplicate lines out of the file's 10 analyzed lines make 30 percent.
  EXPECT_DOUBLE_EQ(with_group->duplication_percent, 30.0);
  EXPECT_TRUE(with_group->complete);
  EXPECT_EQ(with_group->findings[0].fingerprint.rfind("tawn-finding-v1:sha256:", 0), 0U);
  // 87 characters are the 23-character prefix followed by 64 characters of digest text.
  EXPECT_EQ(with_group->findings[0].fingerprint.size(), 87U);
}

TEST(BuildReportTest, InconsistentGroupsFail) {
  const std::vector<PreparedFile> files = {make_plain_file("/p/a.py", 10),
                                           make_plain_file("/p/b.py", 10)};
  struct Case {
    const char* name;
    std::vector<DuplicateGroup> groups;
    ReportErrorCode code;
    const char* message;
  };
  // In the first case, group 0 is valid and group 1 names file 7. The code is MetricsInvalid
  // rather than UnknownFile because the metrics pass fails before any finding is built. Messages
  // number groups from 0.
  const Case cases[] = {
      // The metrics validate every group before any finding is built.
      {"metrics first",
       {make_group({{0, 0, 2}, {1, 0, 2}}, 2), make_group({{7, 0, 2}, {0, 0, 2}}, 2)},
       ReportErrorCode::MetricsInvalid,
       "duplicate group 1 occurrence references unknown file 7"},
      {"empty group",
       {DuplicateGroup{{}, 2, 2}},
       ReportErrorCode::MetricsInvalid,
       "duplicate group 0 has no occurrences"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = build_report(files, c.groups, input_for());
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().code, c.code);
    EXPECT_EQ(format_report_error(report.error()), c.message);
  }
}

// Findings are built on several threads; the report and the first failure must be those of
// one thread, whatever the share each thread takes.
TEST(BuildReportTest, ThreadsChangeNothing) {
  // A fixed seed makes every run draw the same files, groups and damage.
  std::mt19937 random(2024);
  std::vector<PreparedFile> files;
  for (int f = 0; f < 7; ++f) {
    // Files are named m6 down to m0, so corpus order runs against path order and the sort has work
    // to do.
    files.push_back(
        make_file("/p/m" + std::to_string(6 - f) + ".py", "", random_lines(random, 40)));
  }
  // A line in each of three files ends past its file's text, so fingerprints over it fail,
  // each with a message of its own.
  std::vector<PreparedFile> damaged = files;
  // Each damaged line ends 4 bytes past its file's normalized text, which makes a fingerprint over
  // that line fail.
  for (const auto& [file, line] : {std::pair{3, 17}, std::pair{1, 5}, std::pair{6, 30}}) {
    damaged[file].lines[line].end = static_cast<std::uint32_t>(damaged[file].normalized.size()) + 4;
  }
  int failures = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<DuplicateGroup> groups = random_groups(random, files, 1 + random() % 700);
    // Every third round, 10 of the 30, uses the damaged files. Such a round fails only if a drawn
    // group covers a damaged line.
    const std::vector<PreparedFile>& used = round % 3 == 2 ? damaged : files;
    ReportInput input = input_for();
    const auto serial = build_report(used, groups, input);
    failures += serial ? 0 : 1;
    // In rounds that draw fewer than 64 groups, 64 threads outnumber the groups.
    for (const std::uint64_t threads : {2, 3, 8, 64}) {
      input.threads = threads;
      const auto parallel = build_report(used, groups, input);
      ASSERT_EQ(parallel.has_value(), serial.has_value()) << threads << " threads";
      if (serial) {
        EXPECT_EQ(parallel->findings, serial->findings) << threads << " threads";
        EXPECT_EQ(parallel->duplicate_lines, serial->duplicate_lines);
      } else {
        EXPECT_EQ(parallel.error().code, serial.error().code);
        // The message must equal the single-thread one exactly, whichever thread meets its failure
        // first.
        EXPECT_EQ(parallel.error().message, serial.error().message) << threads << " threads";
      }
    }
  }
  // More than five failing rounds show that the error branch of the comparison actually ran.
  EXPECT_GT(failures, 5);
}

TEST(BuildFindingTest, OccurrenceChecks) {
  const std::vector<PreparedFile> files = {make_plain_file("/p/a.py", 10),
                                           make_plain_file("/p/b.py", 10)};
  struct Case {
    const char* name;
    DuplicateGroup group;
    ReportErrorCode code;
    const char* message;
  };
  const Case cases[] = {
      {"unknown file",
       make_group({{0, 0, 2}, {5, 0, 2}}, 2),
       ReportErrorCode::UnknownFile,
       "duplicate occurrence references unknown file 5"},
      {"range beyond the file",
       make_group({{0, 0, 2}, {1, 9, 2}}, 2),
       ReportErrorCode::InvalidRange,
       "duplicate occurrence in file 1 has invalid normalized range 9..11"},
      {"fingerprint of the first occurrence",
       make_group({{3, 0, 2}, {0, 0, 2}}, 2),
       ReportErrorCode::FingerprintFailed,
       "failed to fingerprint duplicate finding: duplicate group references unknown file id 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto finding = build_finding(files, c.group, input_for());
    ASSERT_FALSE(finding);
    EXPECT_EQ(finding.error().code, c.code);
    EXPECT_EQ(finding.error().message, c.message);
  }
}

TEST(ReportErrorTest, SerializeJsonCarriesWriterText) {
  const ReportError error = make_serialize_json_error("bad value");
  EXPECT_EQ(error.code, ReportErrorCode::SerializeJson);
  // The formatted error prefixes the writer's text. Distribution names use hyphens, unlike the
  // summary's cross_file keys.
  EXPECT_EQ(format_report_error(error), "failed to serialize JSON report: bad value");
  EXPECT_EQ(distribution_name(Distribution::SameFile), "same-file");
  EXPECT_EQ(distribution_name(Distribution::CrossFile), "cross-file");
  EXPECT_EQ(distribution_name(Distribution::Hybrid), "hybrid");
}

}  // namespace
}  // namespace tawn::report
