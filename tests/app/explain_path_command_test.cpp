/*
 * Checks that run_explain_path refuses any option that belongs to another mode, and does so before
 * it looks at the target path. With text output the refusal is a single error line on standard
 * error and exit code 2. With --json the same refusal goes to standard output as a JSON error
 * object, and standard error stays empty.
 */
#include "app/explain_path_command.h"

#include <string>

#include <gtest/gtest.h>

namespace tawn::app {
namespace {

// Each refused option, set alone on top of --explain-path; the check comes before anything
// touches the file system, so the target need not exist.
TEST(RunExplainPath, RefusesEveryOptionOfOtherModes) {
  // One refused option: the exact flag text the error message must name, and a setter that turns
  // only that option on in a default Cli.
  struct Case {
    const char* name;
    void (*set)(Cli&);
  };
  const Case cases[] = {
      {"--capabilities", [](Cli& c) { c.capabilities = true; }},
      {"--show-config", [](Cli& c) { c.show_config = true; }},
      {"--list-files", [](Cli& c) { c.list_files = true; }},
      {"--suppression-status", [](Cli& c) { c.suppression_status = true; }},
      {"--fail-on-stale", [](Cli& c) { c.fail_on_stale = true; }},
      {"--stdin-path", [](Cli& c) { c.stdin_path = "x.py"; }},
      {"--keep-going", [](Cli& c) { c.keep_going = true; }},
      {"--focus", [](Cli& c) { c.focus = {"a.py"}; }},
      {"--no-fail-on-findings", [](Cli& c) { c.no_fail_on_findings = true; }},
      {"--baseline", [](Cli& c) { c.baseline = "b.json"; }},
      {"--baseline-status", [](Cli& c) { c.baseline_status = "b.json"; }},
      {"--prune-baseline", [](Cli& c) { c.prune_baseline = "b.json"; }},
      {"--write-baseline", [](Cli& c) { c.write_baseline = "b.json"; }},
      {"--show-source", [](Cli& c) { c.show_source = true; }},
      {"--color", [](Cli& c) { c.color = ColorChoice::Never; }},
  };
  // Each case starts from a fresh Cli, so only --explain-path and the one option under test are
  // set; SCOPED_TRACE puts the option's name on any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cli cli;
    cli.explain_path = "/nonexistent/target.py";
    c.set(cli);
    const RunOutput output = run_explain_path(cli, RunContext{});
    // Nothing is written to standard output: the whole refusal is the error line plus exit code 2.
    EXPECT_EQ(output.stdout_text, "");
    EXPECT_EQ(output.stderr_text,
              "error: " + std::string(c.name) + " is not valid with --explain-path\n");
    EXPECT_EQ(output.exit_code, 2);
  }
}

// --color and --keep-going are both set, yet only --keep-going is named. It stands before --color
// in the refusal order of the table above, so the check walks a fixed order rather than listing
// every refused option.
TEST(RunExplainPath, FirstRefusedOptionInOrderIsNamedAsJsonWhenAsked) {
  Cli cli;
  cli.explain_path = "/nonexistent/target.py";
  cli.color = ColorChoice::Always;
  cli.keep_going = true;
  cli.json = true;
  const RunOutput output = run_explain_path(cli, RunContext{});
  EXPECT_EQ(output.stderr_text, "");
  EXPECT_EQ(output.exit_code, 2);
  // The search matches the JSON rendering exactly, including its indentation and the line break
  // between "kind" and "message", so a change in the JSON layout breaks this test.
  EXPECT_NE(
      output.stdout_text.find("\"kind\": \"configuration\",\n"
                              "    \"message\": \"--keep-going is not valid with --explain-path\""),
      std::string::npos)
      << output.stdout_text;
}

}  // namespace
}  // namespace tawn::app
