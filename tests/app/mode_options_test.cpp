#include "app/mode_options.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "app/errors.h"
#include "app/run.h"

namespace tawn::app {
namespace {

// Through `run`, so that each mode is reached the way the command line reaches it.

// The modes in the column order of the tables below, each set up by its option.
struct ModeColumn {
  const char* name;
  void (*set)(Cli&);
};
const std::array<ModeColumn, 8> kModes = {{
    {"--explain-path", [](Cli& c) { c.explain_path = "a.py"; }},
    {"--suppression-status", [](Cli& c) { c.suppression_status = true; }},
    {"--baseline-status", [](Cli& c) { c.baseline_status = "b.json"; }},
    {"--prune-baseline", [](Cli& c) { c.prune_baseline = "b.json"; }},
    {"--show-config", [](Cli& c) { c.show_config = true; }},
    {"--list-files", [](Cli& c) { c.list_files = true; }},
    {"--write-baseline", [](Cli& c) { c.write_baseline = "b.json"; }},
    {"a scan", [](Cli&) {}},
}};

// A configuration that cannot be read ends every run that gets past the checks.
constexpr const char* kMissingConfig = "/nonexistent/tawn-mode-options/pyproject.toml";

// One cell per mode: what the run says about `option` (or about the format) in that mode.
//   x  "{option} is not valid with {mode}"
//   r  "{option} requires --suppression-status or --baseline-status"
//   f  "{mode} supports only text or JSON output"
//   c  "--color is only valid with text output"
//   p  "--summary-only supports only text or JSON primary output"
//   .  the checks pass, and the run goes on to the configuration
//   -  not asked: the option chooses the mode or is answered before the checks
struct Row {
  const char* option;
  void (*set)(Cli&);
  const char* cells;
};

std::string expected_message(const Row& row, const ModeColumn& mode, char cell) {
  switch (cell) {
    case 'x':
      return std::string(row.option) + " is not valid with " + mode.name;
    case 'r':
      return std::string(row.option) + " requires --suppression-status or --baseline-status";
    case 'f':
      return std::string(mode.name) + " supports only text or JSON output";
    case 'c':
      return "--color is only valid with text output";
    case 'p':
      return "--summary-only supports only text or JSON primary output";
  }
  ADD_FAILURE() << "unknown cell " << cell;
  return {};
}

void expect_cells(const Row& row) {
  ASSERT_EQ(std::string(row.cells).size(), kModes.size()) << row.option;
  for (std::size_t i = 0; i < kModes.size(); ++i) {
    const char cell = row.cells[i];
    if (cell == '-') {
      continue;
    }
    SCOPED_TRACE(std::string(row.option) + " in " + kModes[i].name + ", cell " + cell);
    Cli cli;
    cli.config = kMissingConfig;
    kModes[i].set(cli);
    row.set(cli);
    const RunOutput out = run(cli, RunContext{});
    EXPECT_EQ(out.exit_code, 2);
    if (cell == '.') {
      const std::string said = out.stdout_text + out.stderr_text;
      EXPECT_NE(said.find("failed to load configuration: "), std::string::npos) << said;
      continue;
    }
    const RunOutput expected = render_app_error(
        make_app_error(AppErrorKind::Configuration, expected_message(row, kModes[i], cell)),
        effective_output_format(cli));
    EXPECT_EQ(out.stdout_text, expected.stdout_text);
    EXPECT_EQ(out.stderr_text, expected.stderr_text);
  }
}

// In the order of precedence: of several refused options given together, the first is named.
//                                                             EP SS BS PB SC LF WB scan
const Row kOptionRows[] = {
    {"--capabilities", [](Cli& c) { c.capabilities = true; }, "xx------"},
    {"--show-config", [](Cli& c) { c.show_config = true; }, "xx------"},
    {"--list-files", [](Cli& c) { c.list_files = true; }, "xx------"},
    {"--suppression-status", [](Cli& c) { c.suppression_status = true; }, "x-------"},
    {"--summary-only", [](Cli& c) { c.summary_only = true; }, "..xxxxx."},
    {"--fail-on-stale", [](Cli& c) { c.fail_on_stale = true; }, "x..rrrrr"},
    {"--stdin-path", [](Cli& c) { c.stdin_path = "s.py"; }, "xxxxxxx."},
    {"--keep-going", [](Cli& c) { c.keep_going = true; }, "xxxxxxx."},
    {"--focus", [](Cli& c) { c.focus = {"a.py"}; }, "xxxxxxx."},
    {"--no-fail-on-findings", [](Cli& c) { c.no_fail_on_findings = true; }, "xxxxxxx."},
    {"--report", [](Cli& c) { c.report = {"json=r.json"}; }, "..xxxxx."},
    {"--baseline", [](Cli& c) { c.baseline = "b.json"; }, "xx......"},
    {"--baseline-status", [](Cli& c) { c.baseline_status = "b.json"; }, "xx------"},
    {"--prune-baseline", [](Cli& c) { c.prune_baseline = "b.json"; }, "xx------"},
    {"--write-baseline", [](Cli& c) { c.write_baseline = "b.json"; }, "xx------"},
    {"--show-source", [](Cli& c) { c.show_source = true; }, "xxxxxx.."},
    {"--color", [](Cli& c) { c.color = ColorChoice::Never; }, "xxxxxx.."},
    {"--exclude", [](Cli& c) { c.exclude = {"x/"}; }, "........"},
    {"--no-ignore-files", [](Cli& c) { c.no_ignore_files = true; }, "........"},
    {"--min-lines", [](Cli& c) { c.min_lines = 3; }, "........"},
};

TEST(ModeOptionsTest, EachModeRefusesExactlyItsOptions) {
  for (const Row& row : kOptionRows) {
    expect_cells(row);
  }
}

TEST(ModeOptionsTest, TheFirstRefusedOptionIsNamed) {
  for (std::size_t mode = 0; mode < kModes.size(); ++mode) {
    for (std::size_t first = 0; first < std::size(kOptionRows); ++first) {
      const Row& named = kOptionRows[first];
      const char cell = named.cells[mode];
      if (cell != 'x' && cell != 'r') {
        continue;
      }
      SCOPED_TRACE(std::string(named.option) + " first in " + kModes[mode].name);
      Cli cli;
      cli.config = kMissingConfig;
      kModes[mode].set(cli);
      for (std::size_t later = first; later < std::size(kOptionRows); ++later) {
        const char later_cell = kOptionRows[later].cells[mode];
        if (later_cell == 'x' || later_cell == 'r') {
          kOptionRows[later].set(cli);
        }
      }
      const RunOutput out = run(cli, RunContext{});
      EXPECT_EQ(out.stderr_text, "error: " + expected_message(named, kModes[mode], cell) + "\n");
      EXPECT_EQ(out.exit_code, 2);
    }
  }
}

TEST(ModeOptionsTest, EachModeRefusesTheFormatsItCannotWrite) {
  //                                                               EP SS BS PB SC LF WB scan
  const Row rows[] = {
      {"--format markdown", [](Cli& c) { c.format = OutputFormat::Markdown; }, "ffffff.."},
      {"--format sarif", [](Cli& c) { c.format = OutputFormat::Sarif; }, "ffffff.."},
      {"--json", [](Cli& c) { c.json = true; }, "........"},
      {"--color",
       [](Cli& c) {
         c.json = true;
         c.color = ColorChoice::Always;
       },
       "xxxxxxcc"},
      {"--summary-only",
       [](Cli& c) {
         c.summary_only = true;
         c.format = OutputFormat::Markdown;
       },
       "ffxxxxxp"},
  };
  for (const Row& row : rows) {
    expect_cells(row);
  }
}

}  // namespace
}  // namespace tawn::app
