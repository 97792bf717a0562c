/*
 * Checks the JSON report and summary documents text for text. render_json_report writes the
 * settings, errors, totals and findings in a fixed member order. Findings can be rendered in
 * shares on several threads; a share's text is kept while it fits a byte budget, and shares past
 * the budget are rendered again. An optional serializer argument replaces the per-finding writer,
 * which lets a test count renderings. render_summary_json writes totals, counts by context, scope
 * and distribution, and hotspots.
 */
#include "report/json_report.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "report/summary_json.h"

namespace tawn::report {
namespace {

// Only these settings differ from the defaults. The other flags appear in the expected documents
// at their default values, such as ignore_comments true and hidden false.
engine::AnalysisSettings sample_analysis() {
  engine::AnalysisSettings analysis;
  analysis.min_lines = 5;
  analysis.ignore_imports = false;
  analysis.exclude = {"build/**"};
  analysis.focus = {};
  analysis.virtual_source = std::nullopt;
  return analysis;
}

Report sample_report() {
  Report report;
  report.analysis = sample_analysis();
  report.tool_version = std::string(kToolVersion);
  report.files = 3;
  report.source_lines = 120;
  report.analyzed_lines = 90;
  report.duplicate_groups = 1;
  report.duplicate_lines = 12;
  // 100/3 has no exact double, so the expected text shows 33.333333333333336, the digits that read
  // back as the same double.
  report.duplication_percent = 100.0 / 3.0;
  Finding finding;
  finding.code = "DUP001";
  finding.fingerprint = "tawn-finding-v1:sha256:ab";
  finding.lines = 6;
  finding.occurrences = 2;
  finding.files = 2;
  finding.context = engine::Context::Executable;
  finding.scope = engine::Scope::Function;
  finding.distribution = Distribution::CrossFile;
  // The first location has no source, so it gets no source member. The second location's tab and
  // line feed must come out as \t and \n escapes.
  finding.locations = {{"a.py", std::nullopt, 3, 10}, {"pkg/b.py", "x = 1\n\ty", 1, 2}};
  report.findings.push_back(finding);
  return report;
}

TEST(JsonReportTest, WholeDocumentWithFindingsAndSource) {
  const auto text = render_json_report(sample_report());
  ASSERT_TRUE(text);
  // Members follow a fixed order, not an alphabetical one: in a finding, context and scope come
  // before occurrences and files. An absent source is left out, while an absent virtual_source is
  // written as null.
  EXPECT_EQ(*text, R"({
  "schema_version": 4,
  "tool_version": "2.2.0-rc.1",
  "complete": true,
  "analysis": {
    "min_lines": 5,
    "ignore_comments": true,
    "ignore_docstrings": true,
    "ignore_imports": false,
    "ignore_signatures": true,
    "same_file": true,
    "hidden": false,
    "exclude": [
      "build/**"
    ],
    "baseline_enabled": false,
    "focus": [],
    "virtual_source": null,
    "keep_going": false
  },
  "errors": [],
  "files": 3,
  "source_lines": 120,
  "analyzed_lines": 90,
  "duplicate_groups": 1,
  "duplicate_lines": 12,
  "duplication_percent": 33.333333333333336,
  "findings": [
    {
      "code": "DUP001",
      "fingerprint": "tawn-finding-v1:sha256:ab",
      "lines": 6,
      "context": "executable",
      "scope": "function",
      "occurrences": 2,
      "files": 2,
      "distribution": "cross-file",
      "locations": [
        {
          "path": "a.py",
          "start_line": 3,
          "end_line": 10
        },
        {
          "path": "pkg/b.py",
          "start_line": 1,
          "end_line": 2,
          "source": "x = 1\n\ty"
        }
      ]
    }
  ]
})");
}

// Findings are rendered in shares on several threads, and those past the kept text again;
// the document must not change.
TEST(JsonReportTest, ThreadsAndKeptTextChangeNothing) {
  // Counts 0 and 1 cover the edge cases. 255, 256 and 257 straddle the 256-finding share that the
  // next test's 1,024 findings in 4 equal shares give, and 1500 leaves a short last share.
  for (const std::size_t count : {0, 1, 255, 256, 257, 1500}) {
    Report report = sample_report();
    const Finding first = report.findings.front();
    report.findings.clear();
    for (std::size_t i = 0; i < count; ++i) {
      Finding finding = first;
      // A distinct line count and path per finding make every finding's text differ, so a share
      // placed out of order would change the document.
      finding.lines = static_cast<std::uint32_t>(i);
      finding.locations.front().path = "m" + std::to_string(i) + ".py";
      report.findings.push_back(finding);
    }
    // The one-thread rendering is the reference that every combination of threads and budget must
    // match.
    const auto serial = render_json_report(report, 1);
    ASSERT_TRUE(serial);
    for (const std::uint64_t threads : {1, 2, 3, 8}) {
      // A budget of zero keeps no share's text, 150,000 bytes keeps some shares, and
      // kJsonKeptBytes is the library's own limit.
      for (const std::size_t kept : {std::size_t{0}, std::size_t{150'000}, kJsonKeptBytes}) {
        const auto parallel = render_json_report(report, threads, kept);
        ASSERT_TRUE(parallel);
        EXPECT_EQ(*parallel, *serial)
            << count << " findings, " << threads << " threads, " << kept << " bytes kept";
      }
    }
  }
}

// A share's text is kept while the kept texts fit; only the shares past them are rendered a
// second time. 1,024 equal findings make 4 shares of one size, and half the document is room
// for 2 of them.
TEST(JsonReportTest, OnlyTheSharesPastTheKeptTextAreRenderedAgain) {
  Report report = sample_report();
  // Equal findings make each 256-finding share the same size, so half of the whole document has
  // room for two shares' text but not for a third.
  report.findings.assign(1024, report.findings.front());
  const auto whole = render_json_report(report);
  ASSERT_TRUE(whole);
  struct Case {
    const char* name;
    std::size_t kept_bytes;
    std::size_t renderings;
  };
  // Expected renderings: with every share kept, each finding is rendered once, 1,024 in all. With
  // room for two shares, the other two shares of 256 are rendered again, 1,024 + 512 = 1,536. With
  // nothing kept, every finding is rendered twice, 2,048.
  const Case cases[] = {
      {"every share kept", whole->size(), 1024},
      {"room for two shares", whole->size() / 2, 1536},
      {"nothing kept", 0, 2048},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t threads : {1, 2, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      // Atomic because the serializer may run on several threads at once; only the total is read,
      // after rendering returns.
      std::atomic<std::size_t> renderings{0};
      const auto text = render_json_report(
          report, threads, c.kept_bytes, [&renderings](util::JsonWriter& writer, const Finding& f) {
            renderings.fetch_add(1, std::memory_order_relaxed);
            // The counter delegates to serialize_finding, so the text must equal the plain
            // rendering.
            return serialize_finding(writer, f);
          });
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, *whole);
      EXPECT_EQ(renderings.load(), c.renderings);
    }
  }
}

// An incomplete report with no findings. complete is false, both errors are listed, only the first
// error has a path member, every total is zero, and duplication_percent is written as 0.0, not 0.
TEST(JsonReportTest, IncompleteEmptyReportWithErrors) {
  Report report;
  report.analysis = sample_analysis();
  report.analysis.exclude.clear();
  report.analysis.focus = {"pkg"};
  report.analysis.virtual_source = "pkg/stdin.py";
  report.analysis.keep_going = true;
  report.analysis.baseline_enabled = true;
  report.tool_version = std::string(kToolVersion);
  report.complete = false;
  report.errors = {{"failed to read a.py", "a.py", AppErrorKind::Read},
                   {"failed to parse", std::nullopt, AppErrorKind::Parse}};
  const auto text = render_json_report(report);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "schema_version": 4,
  "tool_version": "2.2.0-rc.1",
  "complete": false,
  "analysis": {
    "min_lines": 5,
    "ignore_comments": true,
    "ignore_docstrings": true,
    "ignore_imports": false,
    "ignore_signatures": true,
    "same_file": true,
    "hidden": false,
    "exclude": [],
    "baseline_enabled": true,
    "focus": [
      "pkg"
    ],
    "virtual_source": "pkg/stdin.py",
    "keep_going": true
  },
  "errors": [
    {
      "kind": "read",
      "message": "failed to read a.py",
      "path": "a.py"
    },
    {
      "kind": "parse",
      "message": "failed to parse"
    }
  ],
  "files": 0,
  "source_lines": 0,
  "analyzed_lines": 0,
  "duplicate_groups": 0,
  "duplicate_lines": 0,
  "duplication_percent": 0.0,
  "findings": []
})");
}

// The summary has its own schema_version 1 and an ignore_files flag in analysis that the report
// lacks. Counts by category are written as objects keyed by name.
TEST(SummaryJsonTest, WholeDocument) {
  ReportSummary summary;
  summary.analysis.settings = sample_analysis();
  summary.analysis.ignore_files = false;
  summary.errors = {{"failed to read x.py", "x.py", AppErrorKind::Read}};
  summary.hotspots = {{"a.py", 2, 3}, {"b/c.py", 1, 1}};
  summary.tool_version = std::string(kToolVersion);
  summary.files = 4;
  summary.files_with_duplicates = 2;
  summary.source_lines = 50;
  summary.analyzed_lines = 40;
  summary.duplicate_groups = 2;
  summary.occurrences = 4;
  summary.duplicate_lines = 8;
  summary.duplication_percent = 20.0;
  // Counts by position follow the expected member order: executable, declarative, mixed; then
  // function, module, class, mixed; then cross_file, same_file, hybrid.
  summary.context = {1, 0, 1};
  summary.scope = {0, 1, 0, 1};
  summary.distribution = {1, 0, 1};
  summary.complete = false;
  const auto text = render_summary_json(summary);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "schema_version": 1,
  "tool_version": "2.2.0-rc.1",
  "complete": false,
  "analysis": {
    "min_lines": 5,
    "ignore_comments": true,
    "ignore_docstrings": true,
    "ignore_imports": false,
    "ignore_signatures": true,
    "same_file": true,
    "hidden": false,
    "ignore_files": false,
    "exclude": [
      "build/**"
    ],
    "baseline_enabled": false,
    "focus": [],
    "virtual_source": null,
    "keep_going": false
  },
  "errors": [
    {
      "kind": "read",
      "message": "failed to read x.py",
      "path": "x.py"
    }
  ],
  "files": 4,
  "files_with_duplicates": 2,
  "source_lines": 50,
  "analyzed_lines": 40,
  "duplicate_groups": 2,
  "occurrences": 4,
  "duplicate_lines": 8,
  "duplication_percent": 20.0,
  "context": {
    "executable": 1,
    "declarative": 0,
    "mixed": 1
  },
  "scope": {
    "function": 0,
    "module": 1,
    "class": 0,
    "mixed": 1
  },
  "distribution": {
    "cross_file": 1,
    "same_file": 0,
    "hybrid": 1
  },
  "hotspots": [
    {
      "path": "a.py",
      "groups": 2,
      "occurrences": 3
    },
    {
      "path": "b/c.py",
      "groups": 1,
      "occurrences": 1
    }
  ]
})");
}

// A default summary still writes every category member as 0 and ignore_files as true, and hotspots
// closes the document as an empty array.
TEST(SummaryJsonTest, EmptySummaryKeepsEveryCountMember) {
  ReportSummary summary;
  summary.tool_version = std::string(kToolVersion);
  const auto text = render_summary_json(summary);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("  \"context\": {\n    \"executable\": 0,\n    \"declarative\": 0,\n"
                       "    \"mixed\": 0\n  },"),
            std::string::npos);
  EXPECT_NE(text->find("\"ignore_files\": true"), std::string::npos);
  EXPECT_TRUE(text->ends_with(",\n  \"hotspots\": []\n}")) << *text;
}

}  // namespace
}  // namespace tawn::report
