/*
 * End-to-end tests of tawn's JSON output. Each test builds a small Python tree in a TempTree, runs
 * the binary through run_in or run_tawn, and compares standard output with an expected document.
 * That document is assembled from kAnalysisDefaults, report_head and pair_report, then edited per
 * case with replace_once. Fingerprints are masked by a regex before any comparison, and every
 * document is also handed to a strict JSON reader through parses_as_json: python3 on POSIX,
 * nlohmann-json on Windows. The tests expect exit code 1 when findings remain, 0 when there are
 * none, and 2 on configuration or read errors.
 */
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <nlohmann/json.hpp>
#endif

#include "support/expected_texts.h"
#include "support/native_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::RunOptions;
using testing::TempTree;

// Module-level statements that are executable whatever the normalization switches say, so the
// expected documents depend only on the report rules.
constexpr const char* kBlock =
    "total += 1\n"
    "print(total)\n"
    "total *= 2\n"
    "print(total, \"x\")\n";

// The analysis object as the report prints it for default options. It is indented by two spaces
// and ends with a comma and newline, so report_head can splice it between "complete" and "errors"
// unchanged. Cases derive variants by replacing a single key with replace_once.
constexpr const char* kAnalysisDefaults = R"(  "analysis": {
    "min_lines": 4,
    "ignore_comments": true,
    "ignore_docstrings": true,
    "ignore_imports": true,
    "ignore_signatures": true,
    "same_file": true,
    "hidden": false,
    "exclude": [],
    "baseline_enabled": false,
    "focus": [],
    "virtual_source": null,
    "keep_going": false
  },
)";

// Two copies of the block: a.py and pkg/b.py, under a project root marked by pyproject.toml.
void write_pair(const TempTree& tree) {
  tree.write("pyproject.toml", "[tool.tawn]\n");
  // Both copies hold the same four executable lines, so at min_lines 4 they form one cross-file
  // group of two occurrences. That gives 8 source lines, 4 of them duplicated, for 50.0 percent,
  // as pair_report expects.
  tree.write("a.py", kBlock);
  tree.write("pkg/b.py", kBlock);
}

// An empty `cwd`, which is the default, means the run starts in the tree's root.
ProcessResult run_in(const TempTree& tree,
                     const std::vector<std::string>& args,
                     const std::filesystem::path& cwd = {}) {
  RunOptions options;
  // Only the working directory is set; every other RunOptions field keeps its default.
  options.cwd = cwd.empty() ? tree.root() : cwd;
  return testing::run_tawn(args, options);
}

// Fingerprints are digests; their form is checked here and their value left to the engine's
// tests.
std::string mask_fingerprints(const std::string& text) {
  // Compiled once per process. It matches the whole quoted string, quotes included, so the
  // replacement leaves valid JSON. Only exactly 64 lowercase hex digits match, so a fingerprint of
  // another form stays in the text and fails the comparison.
  static const std::regex kFingerprint("\"tawn-finding-v1:sha256:[0-9a-f]{64}\"");
  return std::regex_replace(text, kFingerprint, "\"FINGERPRINT\"");
}

// Whether a strict reader accepts `text` as one JSON document (UTF-8 decoding included). Wine
// cannot start the host's python3; the Windows build reads with nlohmann-json, as strict.
::testing::AssertionResult parses_as_json(const std::string& text) {
#ifdef _WIN32
  // accept parses without throwing and returns false on any syntax or encoding error.
  if (nlohmann::json::accept(text)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "not one JSON document:\n" << text;
#else
  RunOptions options;
  options.stdin_text = text;
  // Python decodes the bytes as strict UTF-8 before parsing, so invalid byte sequences fail as
  // well as syntax errors. Any non-zero exit is a failure, reported with Python's error text.
  const ProcessResult result = testing::run_process(
      "/usr/bin/python3",
      {"-c", "import json, sys; json.loads(sys.stdin.buffer.read().decode('utf-8'))"},
      options);
  if (result.exit_code == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << result.err << "\nfor:\n" << text;
#endif
}

#ifndef _WIN32
// Runs python over the document on standard input and returns what `expression` prints (the
// document is `d`).
std::string python_eval(const std::string& text, const std::string& expression) {
  RunOptions options;
  options.stdin_text = text;
  // The expression is pasted inside print(...), so a tuple expression prints its items separated
  // by spaces. For example "d['analysis']['focus'], len(d['findings'])" prints "['pkg'] 1" and a
  // newline.
  const ProcessResult result =
      testing::run_process("/usr/bin/python3",
                           {"-c",
                            "import json, sys\n"
                            "d = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                            "print(" +
                                expression + ")"},
                           options);
  // Standard output is returned whatever the exit code; a failed evaluation prints nothing, so the
  // caller's comparison fails.
  return result.out;
}
#endif

// `text` with the one occurrence of `from` replaced; fails the test when it is missing.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // EXPECT rather than ASSERT: the test goes on with the text unchanged, so the later document
  // comparison also shows where it differs.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The opening of a complete report document, through its empty error list.
std::string report_head(const std::string& analysis) {
  // The report document carries schema_version 4; the summary document in SummaryDocument carries
  // 1.
  return R"({
  "schema_version": 4,
  "tool_version": "2.2.0-rc.1",
  "complete": true,
)" + analysis +
         "  \"errors\": [],\n";
}

std::string pair_report(const std::string& analysis, const std::string& locations) {
  // The counts are fixed for the two-file pair. Cases with other files replace them afterwards,
  // and `locations` is inserted verbatim inside the group's location list.
  return report_head(analysis) + R"(  "files": 2,
  "source_lines": 8,
  "analyzed_lines": 8,
  "duplicate_groups": 1,
  "duplicate_lines": 4,
  "duplication_percent": 50.0,
  "findings": [
    {
      "code": "DUP001",
      "fingerprint": "FINGERPRINT",
      "lines": 4,
      "context": "executable",
      "scope": "module",
      "occurrences": 2,
      "files": 2,
      "distribution": "cross-file",
      "locations": [
)" + locations +
         R"(      ]
    }
  ]
}
)";
}

// Locations appear in this order, a.py before pkg/b.py, within the one group.
constexpr const char* kPairLocations = R"(        {
          "path": "a.py",
          "start_line": 1,
          "end_line": 4
        },
        {
          "path": "pkg/b.py",
          "start_line": 1,
          "end_line": 4
        }
)";

TEST(JsonOutputTest, ReportWithFindings) {
  TempTree tree;
  write_pair(tree);
  const std::string expected = pair_report(kAnalysisDefaults, kPairLocations);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json"}, std::vector<std::string>{"--format", "json"}}) {
    SCOPED_TRACE(args.back());
    const ProcessResult result = run_in(tree, args);
    // Exit code 1 because the pair's group is a finding.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(mask_fingerprints(result.out), expected);
    EXPECT_TRUE(parses_as_json(result.out));
  }
}

TEST(JsonOutputTest, ReportWithSourceText) {
  TempTree tree;
  write_pair(tree);
  // CRLF line ends never reach the shown source.
  tree.write("pkg/b.py", "total += 1\r\nprint(total)\r\ntotal *= 2\r\nprint(total, \"x\")\r\n");
  // --show-source adds a "source" key to each location. It holds the lines joined by \n, with no
  // final newline, the same for the CRLF copy.
  const ProcessResult result = run_in(tree, {"--json", "--show-source"});
  EXPECT_EQ(result.exit_code, 1);
  const std::string source =
      R"J(          "source": "total += 1\nprint(total)\ntotal *= 2\nprint(total, \"x\")")J";
  const std::string locations = R"(        {
          "path": "a.py",
          "start_line": 1,
          "end_line": 4,
)" + source + R"(
        },
        {
          "path": "pkg/b.py",
          "start_line": 1,
          "end_line": 4,
)" + source + R"(
        }
)";
  EXPECT_EQ(mask_fingerprints(result.out), pair_report(kAnalysisDefaults, locations));
  EXPECT_TRUE(parses_as_json(result.out));
}

TEST(JsonOutputTest, IncompleteUnderKeepGoing) {
  TempTree tree;
  write_pair(tree);
  // The 0xFF byte is not valid UTF-8, so c.py fails to read. Under --keep-going the run still
  // reports the pair's group, but marks the document incomplete and exits 2 even with
  // --no-fail-on-findings.
  tree.write("c.py", "x\xFF = 1\n");
  const ProcessResult result = run_in(tree, {"--json", "--keep-going", "--no-fail-on-findings"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "");
  ASSERT_TRUE(parses_as_json(result.out));

  // The read error's system text is the platform's; the rest of the document is exact.
  static const std::regex kReadMessage("\"message\": \"failed to read [^\"]*c\\.py: [^\"]+\"");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.out, match, kReadMessage)) << result.out;
  const std::string analysis =
      replace_once(kAnalysisDefaults, "\"keep_going\": false", "\"keep_going\": true");
  std::string expected = pair_report(analysis, kPairLocations);
  expected = replace_once(expected, "\"complete\": true", "\"complete\": false");
  expected = replace_once(expected, "  \"errors\": [],\n", R"(  "errors": [
    {
      "kind": "read",
      MESSAGE,
      "path": "c.py"
    }
  ],
)");
  const std::string masked =
      std::regex_replace(mask_fingerprints(result.out), kReadMessage, "MESSAGE");
  EXPECT_EQ(masked, expected);
}

TEST(JsonOutputTest, SummaryDocument) {
  TempTree tree;
  write_pair(tree);
  // The summary's analysis object carries an "ignore_files" key, which is false here because of
  // --no-ignore-files. For that reason the expected document is spelled out in full rather than
  // built from kAnalysisDefaults.
  const ProcessResult result = run_in(tree, {"--json", "--summary-only", "--no-ignore-files"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, R"({
  "schema_version": 1,
  "tool_version": "2.2.0-rc.1",
  "complete": true,
  "analysis": {
    "min_lines": 4,
    "ignore_comments": true,
    "ignore_docstrings": true,
    "ignore_imports": true,
    "ignore_signatures": true,
    "same_file": true,
    "hidden": false,
    "ignore_files": false,
    "exclude": [],
    "baseline_enabled": false,
    "focus": [],
    "virtual_source": null,
    "keep_going": false
  },
  "errors": [],
  "files": 2,
  "files_with_duplicates": 2,
  "source_lines": 8,
  "analyzed_lines": 8,
  "duplicate_groups": 1,
  "occurrences": 2,
  "duplicate_lines": 4,
  "duplication_percent": 50.0,
  "context": {
    "executable": 1,
    "declarative": 0,
    "mixed": 0
  },
  "scope": {
    "function": 0,
    "module": 1,
    "class": 0,
    "mixed": 0
  },
  "distribution": {
    "cross_file": 1,
    "same_file": 0,
    "hybrid": 0
  },
  "hotspots": [
    {
      "path": "a.py",
      "groups": 1,
      "occurrences": 1
    },
    {
      "path": "pkg/b.py",
      "groups": 1,
      "occurrences": 1
    }
  ]
}
)");
  EXPECT_TRUE(parses_as_json(result.out));
}

// A line counts once however many occurrences cover it, and never in the first occurrence of
// a group: a.py and b.py hold the same lines, c.py one of them, so that line of b.py lies in
// both groups.
TEST(JsonOutputTest, DuplicateLinesCountEachCoveredLineOnce) {
  struct Case {
    const char* name;
    const char* shared;  // a.py and b.py
    const char* other;   // c.py
    const char* duplicate_lines;
  };
  const Case cases[] = {
      {"one line inside three", "alpha = 1\nbeta = 2\ngamma = 3\n", "x = 0\nbeta = 2\n", "4"},
      {"one line inside four",
       "alpha = 1\nbeta = 2\ngamma = 3\ndelta = 4\n",
       "x = 0\nbeta = 2\n",
       "5"},
      {"one line at the start of three",
       "alpha = 1\nbeta = 2\ngamma = 3\n",
       "alpha = 1\nx = 0\n",
       "4"},
  };
  // Takes the first "duplicate_lines" key followed by a comma; both documents place it before
  // other keys.
  static const std::regex kDuplicateLines("\"duplicate_lines\": ([0-9]+),");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.write("a.py", c.shared);
    tree.write("b.py", c.shared);
    tree.write("c.py", c.other);
    // The count must agree between the full report and the summary.
    for (const bool summary_only : {false, true}) {
      std::vector<std::string> args = {"--json", "--min-lines", "1"};
      if (summary_only) {
        args.push_back("--summary-only");
      }
      const ProcessResult result = run_in(tree, args);
      EXPECT_EQ(result.exit_code, 1);
      std::smatch match;
      ASSERT_TRUE(std::regex_search(result.out, match, kDuplicateLines)) << result.out;
      EXPECT_EQ(match[1].str(), c.duplicate_lines) << (summary_only ? "summary" : "report");
    }
  }
}

std::string error_document(const std::string& kind, const std::string& message_json) {
  // The binary ends the document with a newline, which the shared helper's text does not include.
  return testing::json_error_document(kind, message_json) + "\n";
}

TEST(JsonOutputTest, ConfigurationErrorsAsErrorDocuments) {
  TempTree tree;
  write_pair(tree);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message_json;
  };
  // The directory name holds a quote and byte 0x01 so the message exercises JSON escaping. The
  // directory does not exist.
  const std::string missing = (tree.root() / "mi\"s\x01s" / "pyproject.toml").string();
  // The root as the quoted form shows it.
  const std::string quoted_root = testing::json_escaped(tree.root().string());
#ifdef _WIN32
  // Windows refuses the quote and the control character in a name: the file cannot be read.
  const std::string missing_config_message =
      "failed to load configuration: failed to read configuration \"" + quoted_root +
      "\\\\mi\\\"s\\u{1}s\\\\pyproject.toml\": " + testing::invalid_name_error();
#else
  const std::string missing_config_message =
      "failed to load configuration: configuration file does not exist: \"" + quoted_root +
      "/mi\\\"s\\u{1}s/pyproject.toml\"";
#endif
  const Case cases[] = {
      {"option check",
       {"--json", "--color", "always"},
       "\"" + std::string(testing::kColorNeedsText) + "\""},
      {"missing --config with a quote and a control character",
       {"--json", "--config", missing},
       "\"" + testing::json_escaped(missing_config_message) + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = run_in(tree, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "");
    // In JSON mode a configuration error goes to standard output as an error document of kind
    // "configuration", and standard error stays empty.
    EXPECT_EQ(result.out, error_document("configuration", c.message_json));
    EXPECT_TRUE(parses_as_json(result.out));
  }
  // The same failure in text output goes to standard error alone.
  const ProcessResult text = run_in(tree, {"--color", "always", "--format", "markdown"});
  EXPECT_EQ(text.exit_code, 2);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "error: " + std::string(testing::kColorNeedsText) + "\n");
}

TEST(JsonOutputTest, FocusSelectsGroupsAndReportsItsErrors) {
  TempTree tree;
  write_pair(tree);
  tree.write("pkg2/a.py", "print('other')\n");
  tree.write("pkg.py", "print('module')\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string expected;  // the whole standard output, fingerprints masked
  };
  // Two more one-line files: four files, ten lines, four of them duplicated.
  const auto focused_report = [](const char* target) {
    std::string text =
        pair_report(replace_once(kAnalysisDefaults,
                                 "\"focus\": []",
                                 std::string("\"focus\": [\n      \"") + target + "\"\n    ]"),
                    kPairLocations);
    text = replace_once(text,
                        "\"files\": 2,\n  \"source_lines\": 8,\n  \"analyzed_lines\": 8",
                        "\"files\": 4,\n  \"source_lines\": 10,\n  \"analyzed_lines\": 10");
    // Four duplicated lines out of ten give 40.0 percent.
    return replace_once(text, "\"duplication_percent\": 50.0", "\"duplication_percent\": 40.0");
  };
  // pkg.py names an existing source, but no group contains it, so findings are empty and the run
  // exits 0.
  const std::string unmatched_group =
      replace_once(kAnalysisDefaults, "\"focus\": []", "\"focus\": [\n      \"pkg.py\"\n    ]");
  // Zero groups give 0.0 percent, written with one decimal like the other percentages.
  const std::string no_findings = report_head(unmatched_group) + R"(  "files": 4,
  "source_lines": 10,
  "analyzed_lines": 10,
  "duplicate_groups": 0,
  "duplicate_lines": 0,
  "duplication_percent": 0.0,
  "findings": []
}
)";
  // Exit code 1 where a group is selected, 0 where none is, and 2 for an invalid or unmatched
  // --focus.
  const Case cases[] = {
      {"a group touching the target keeps every occurrence",
       {"--json", "--focus", "pkg"},
       1,
       focused_report("pkg")},
      {"spellings of one target",
       {"--json", "--focus", "./pkg", "--focus", "pkg/"},
       1,
       focused_report("pkg")},
      {"matched targets that select no group", {"--json", "--focus", "pkg.py"}, 0, no_findings},
      {"the project root itself",
       {"--json", "--focus", "."},
       2,
       error_document(
           "configuration",
           R"("invalid --focus path .: invalid serialized project-relative path \"\"")")},
      // Scanning the root by its absolute path gives a project root without a "." component.
      {"outside the project",
       {"--json", "--focus", "../other", tree.root().string()},
       2,
       error_document("configuration",
                      "\"invalid --focus path ../other: path " +
                          testing::json_escaped(
                              testing::quoted(testing::joined_text(tree.root(), "../other"))) +
                          " is not a canonical project-relative path\"")},
      {"a name prefix is not a directory prefix",
       {"--json", "--focus", "pk"},
       2,
       error_document("configuration", R"("--focus does not match any Python source: pk")")},
      {"the smallest unmatched target is named",
       {"--json", "--focus", "zz", "--focus", "yy"},
       2,
       error_document("configuration", R"("--focus does not match any Python source: yy")")},
      {"case differs",
       {"--json", "--focus", "PKG"},
       2,
       error_document("configuration", R"("--focus does not match any Python source: PKG")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in a fresh process over the same tree.
    const ProcessResult result = run_in(tree, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(mask_fingerprints(result.out), c.expected);
    EXPECT_TRUE(parses_as_json(result.out));
  }
}

TEST(JsonOutputTest, FocusIsResolvedAgainstTheProjectRootNotTheCurrentDirectory) {
  TempTree tree;
  write_pair(tree);
  // From pkg/, "pkg" still names <root>/pkg; scanning ".." covers the whole project.
  const ProcessResult result = run_in(tree, {"--json", "--focus", "pkg", ".."}, tree.path("pkg"));
  EXPECT_EQ(result.exit_code, 1) << result.out;
#ifdef _WIN32
  // With exceptions disabled, a parse failure yields a discarded value instead of throwing, so the
  // expectations below fail rather than abort.
  const auto d = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_EQ(d["analysis"]["focus"], nlohmann::json::array({"pkg"}));
  EXPECT_EQ(d["findings"].size(), 1u);
#else
  EXPECT_EQ(python_eval(result.out, "d['analysis']['focus'], len(d['findings'])"), "['pkg'] 1\n");
#endif
}

TEST(JsonOutputTest, FocusSelectsTheVirtualSource) {
  TempTree tree;
  write_pair(tree);
  RunOptions options;
  options.cwd = tree.root();
  // Standard input holds kBlock, so the virtual lib/v.py joins a.py and pkg/b.py in one group of
  // three occurrences, and --focus on it selects that group.
  options.stdin_text = kBlock;
  const ProcessResult result =
      testing::run_tawn({"--json", "--stdin-path", "lib/v.py", "--focus", "lib/v.py"}, options);
  EXPECT_EQ(result.exit_code, 1) << result.out;
#ifdef _WIN32
  const auto d = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_EQ(d["analysis"]["virtual_source"], "lib/v.py");
  std::vector<std::string> paths;
  for (const auto& location : d["findings"][0]["locations"]) {
    paths.push_back(location["path"]);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"a.py", "lib/v.py", "pkg/b.py"}));
#else
  EXPECT_EQ(python_eval(result.out,
                        "d['analysis']['virtual_source'], "
                        "[l['path'] for l in d['findings'][0]['locations']]"),
            "lib/v.py ['a.py', 'lib/v.py', 'pkg/b.py']\n");
#endif
}

#ifndef _WIN32
// File names are bytes: control characters and invalid UTF-8 must still give valid JSON. Windows
// names are UTF-16 and refuse control characters and quotes.
TEST(JsonOutputTest, EveryDocumentParsesWithAwkwardFileNames) {
  TempTree tree;
  write_pair(tree);
  // The name holds 0x01, a tab and a quote; the next holds 0xFF, invalid UTF-8.
  tree.write("ctl\x01\t\".py", kBlock);
  tree.write("bad\xFF.py", kBlock);
  // Its content fails to read, so it appears as a read error with a path.
  tree.write("broken\x1F.py", "x\xFF = 1\n");
  // Its read error's message holds the name's raw bytes, and it has no project-relative path.
  tree.write("broken\xFE.py", "x\xFF = 1\n");
  // Every run is expected to exit 2, since the broken files fail to read whether or not the run
  // keeps going.
  const std::vector<std::vector<std::string>> runs = {
      {"--json", "--keep-going", "--show-source"},
      {"--json", "--keep-going", "--summary-only"},
      {"--json"},
      {"--json", "--focus", "bad\xFF.py"},
      {"--json", "--focus", "ctl\x01\t\".py", "--keep-going"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args.back());
    const ProcessResult result = run_in(tree, args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(parses_as_json(result.out));
  }
  const ProcessResult report = run_in(tree, {"--json", "--keep-going"});
  // ascii() makes Python print escapes, so the expected text is plain ASCII. The invalid byte
  // shows up as U+FFFD in the reported path, and get gives None for the error that has no path.
  EXPECT_EQ(python_eval(report.out,
                        "ascii([l['path'] for l in d['findings'][0]['locations']]), "
                        "ascii([e.get('path') for e in d['errors']])"),
            "['a.py', 'bad\\ufffd.py', 'ctl\\x01\\t\".py', 'pkg/b.py'] ['broken\\x1f.py', None]\n");
}
#endif

}  // namespace
}  // namespace tawn
