/*
 * Checks that run_app stops at the first failing option check and reports it as a configuration
 * error. Each case fills a default Cli through a lambda, and the result is compared with
 * render_app_error for that message in the format effective_output_format picks from the same Cli.
 * Output must match exactly, with exit code 2. The cases are chained: each one also sets an option
 * that a later check in the list refuses, so the expected message proves which check is applied
 * first. A second test shows that a capabilities request answers before any of these checks.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/analysis_run.h"
#include "app/errors.h"
#include "support/expected_texts.h"

namespace tawn::app {
namespace {

// The checks run before the configuration is read, so combinations that the argument parser
// refuses can be given here to pin which check wins.
TEST(AnalysisOptionChecksTest, FirstFailingCheckWins) {
  // Pairs the message of the check expected to fire with the options that should provoke it.
  struct Case {
    const char* message;
    std::function<void(Cli&)> set;
  };
  // Any path will do here, because each case expects the run to end at a check.
  const std::filesystem::path file = "x.json";
  // Each case keeps a conflict that the next case's check would catch. For example, the second
  // case also sets --show-config, which the third case's check rejects, yet the --prune-baseline
  // message must win.
  const Case cases[] = {
      {"--summary-only is not valid with --baseline-status",
       [&](Cli& c) {
         c.summary_only = true;
         // Chained assignment gives all three baseline options the same path.
         c.baseline_status = c.prune_baseline = c.write_baseline = file;
         c.show_config = c.list_files = true;
         c.format = OutputFormat::Sarif;
       }},
      {"--summary-only is not valid with --prune-baseline",
       [&](Cli& c) {
         c.summary_only = c.show_config = true;
         c.prune_baseline = file;
       }},
      {"--summary-only is not valid with --show-config",
       [&](Cli& c) { c.summary_only = c.show_config = c.list_files = true; }},
      {"--summary-only is not valid with --list-files",
       [&](Cli& c) {
         c.summary_only = c.list_files = true;
         c.write_baseline = file;
       }},
      {"--summary-only is not valid with --write-baseline",
       [&](Cli& c) {
         c.summary_only = c.fail_on_stale = true;
         c.write_baseline = file;
       }},
      {testing::kSummaryOnlyFormats,
       [&](Cli& c) {
         c.summary_only = c.fail_on_stale = true;
         c.format = OutputFormat::Markdown;
       }},
      {"--fail-on-stale requires --suppression-status or --baseline-status",
       [&](Cli& c) {
         c.fail_on_stale = c.keep_going = true;
         c.prune_baseline = file;
       }},
      {"--stdin-path is not valid with --baseline-status",
       [&](Cli& c) {
         c.fail_on_stale = c.keep_going = c.show_source = true;
         c.baseline_status = file;
         c.stdin_path = "a.py";
       }},
      {"--keep-going is not valid with --write-baseline",
       [&](Cli& c) {
         c.keep_going = true;
         c.focus = {"a.py"};
         c.write_baseline = file;
       }},
      {"--focus is not valid with --show-config",
       [&](Cli& c) {
         c.show_config = c.no_fail_on_findings = true;
         c.focus = {"a.py"};
       }},
      {"--no-fail-on-findings is not valid with --list-files",
       [&](Cli& c) {
         c.list_files = c.no_fail_on_findings = true;
         c.report = {"json=r.json"};
       }},
      {"--report is not valid with --prune-baseline",
       [&](Cli& c) {
         c.prune_baseline = file;
         c.report = {"json=r.json"};
         c.show_source = true;
       }},
      {testing::kShowSourceWithListFiles,
       [&](Cli& c) {
         c.list_files = c.show_source = true;
         c.color = ColorChoice::Never;
         c.format = OutputFormat::Sarif;
       }},
      {testing::kColorWithShowConfig,
       [&](Cli& c) {
         c.show_config = true;
         c.color = ColorChoice::Always;
         c.format = OutputFormat::Markdown;
       }},
      {"--baseline-status supports only text or JSON output",
       [&](Cli& c) {
         c.baseline_status = file;
         c.format = OutputFormat::Markdown;
       }},
      {"--prune-baseline supports only text or JSON output",
       [&](Cli& c) {
         c.prune_baseline = file;
         c.format = OutputFormat::Sarif;
       }},
      {testing::kColorNeedsText,
       [&](Cli& c) {
         c.write_baseline = file;
         c.color = ColorChoice::Auto;
         c.format = OutputFormat::Sarif;
       }},
      {testing::kColorNeedsText,
       [&](Cli& c) {
         // Even --color never is refused with JSON output, so the check looks at whether a colour
         // choice was given, not at its value.
         c.json = true;
         c.color = ColorChoice::Never;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Cli cli;
    c.set(cli);
    const RunOutput out = run_app(cli, RunContext{});
    // The expected text comes from the same error rendering the app uses, so only the message, the
    // error kind and the chosen format are under test, not the layout.
    const RunOutput expected = render_app_error(
        make_app_error(AppErrorKind::Configuration, c.message), effective_output_format(cli));
    EXPECT_EQ(out.stdout_text, expected.stdout_text);
    EXPECT_EQ(out.stderr_text, expected.stderr_text);
    // 2 is the exit code for configuration errors such as these option conflicts.
    EXPECT_EQ(out.exit_code, 2);
  }
}

// summary_only with SARIF and a forced colour would fail the checks above, but the capabilities
// document is printed instead, with exit code 0.
TEST(AnalysisOptionChecksTest, CapabilitiesComeBeforeTheChecks) {
  Cli cli;
  cli.capabilities = cli.summary_only = true;
  cli.format = OutputFormat::Sarif;
  cli.color = ColorChoice::Always;
  const RunOutput out = run_app(cli, RunContext{});
  // rfind with start 0 is a starts-with test: the output must open as a JSON object.
  EXPECT_EQ(out.stdout_text.rfind("{\n", 0), 0u) << out.stdout_text;
  EXPECT_EQ(out.stderr_text, "");
  EXPECT_EQ(out.exit_code, 0);
}

}  // namespace
}  // namespace tawn::app
