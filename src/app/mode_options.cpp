#include "app/mode_options.h"

#include <string>
#include <string_view>

#include "util/assert.h"

namespace tawn::app {

namespace {

using ModeSet = std::uint32_t;

constexpr ModeSet bit(RunMode mode) {
  return ModeSet{1} << static_cast<unsigned>(mode);
}

constexpr ModeSet kCommands = bit(RunMode::ExplainPath) | bit(RunMode::SuppressionStatus);
constexpr ModeSet kIntrospectionAndStatus = bit(RunMode::BaselineStatus) |
                                            bit(RunMode::PruneBaseline) | bit(RunMode::ShowConfig) |
                                            bit(RunMode::ListFiles);
constexpr ModeSet kAnalysisModes = kIntrospectionAndStatus | bit(RunMode::WriteBaseline);
constexpr ModeSet kEveryModeButScan = kCommands | kAnalysisModes;
// The modes that answer with a text or JSON document of their own instead of a report, so
// there is no source to show and nothing to colour.
constexpr ModeSet kOwnDocumentModes = kCommands | kIntrospectionAndStatus;
// The analysis modes without the status that --fail-on-stale acts on.
constexpr ModeSet kWithoutStaleCount = bit(RunMode::PruneBaseline) | bit(RunMode::ShowConfig) |
                                       bit(RunMode::ListFiles) | bit(RunMode::WriteBaseline) |
                                       bit(RunMode::Scan);

// An option and the modes that do not take it: "{option} is not valid with {mode}" in the
// modes of `refused_in`, "{option} requires {requirement}" in those of `unmet_in`.
struct OptionRule {
  std::string_view option;
  bool (*given)(const Cli&);
  ModeSet refused_in;
  ModeSet unmet_in = 0;
  std::string_view requirement = {};
};

// Read from the top: of several refused options given together, the first is named.
constexpr OptionRule kOptionRules[] = {
    {"--capabilities", [](const Cli& c) { return c.capabilities; }, kCommands},
    {"--show-config", [](const Cli& c) { return c.show_config; }, kCommands},
    {"--list-files", [](const Cli& c) { return c.list_files; }, kCommands},
    {"--suppression-status",
     [](const Cli& c) { return c.suppression_status; },
     bit(RunMode::ExplainPath)},
    {"--summary-only", [](const Cli& c) { return c.summary_only; }, kAnalysisModes},
    {"--fail-on-stale",
     [](const Cli& c) { return c.fail_on_stale; },
     bit(RunMode::ExplainPath),
     kWithoutStaleCount,
     "--suppression-status or --baseline-status"},
    {"--stdin-path", [](const Cli& c) { return c.stdin_path.has_value(); }, kEveryModeButScan},
    {"--keep-going", [](const Cli& c) { return c.keep_going; }, kEveryModeButScan},
    {"--focus", [](const Cli& c) { return !c.focus.empty(); }, kEveryModeButScan},
    {"--no-fail-on-findings",
     [](const Cli& c) { return c.no_fail_on_findings; },
     kEveryModeButScan},
    {"--report", [](const Cli& c) { return !c.report.empty(); }, kAnalysisModes},
    {"--baseline", [](const Cli& c) { return c.baseline.has_value(); }, kCommands},
    {"--baseline-status", [](const Cli& c) { return c.baseline_status.has_value(); }, kCommands},
    {"--prune-baseline", [](const Cli& c) { return c.prune_baseline.has_value(); }, kCommands},
    {"--write-baseline", [](const Cli& c) { return c.write_baseline.has_value(); }, kCommands},
    {"--show-source", [](const Cli& c) { return c.show_source; }, kOwnDocumentModes},
    {"--color", [](const Cli& c) { return c.color.has_value(); }, kOwnDocumentModes},
};

bool includes(ModeSet modes, RunMode mode) {
  return (modes & bit(mode)) != 0;
}

}  // namespace

std::string_view mode_option_name(RunMode mode) {
  switch (mode) {
    case RunMode::ExplainPath:
      return "--explain-path";
    case RunMode::SuppressionStatus:
      return "--suppression-status";
    case RunMode::BaselineStatus:
      return "--baseline-status";
    case RunMode::PruneBaseline:
      return "--prune-baseline";
    case RunMode::ShowConfig:
      return "--show-config";
    case RunMode::ListFiles:
      return "--list-files";
    case RunMode::WriteBaseline:
      return "--write-baseline";
    case RunMode::Scan:
      break;
  }
  // No message names a scan: it refuses no option and writes every format.
  TAWN_ASSERT(false);
  return {};
}

RunMode analysis_mode(const Cli& cli) {
  if (cli.baseline_status) {
    return RunMode::BaselineStatus;
  }
  if (cli.prune_baseline) {
    return RunMode::PruneBaseline;
  }
  if (cli.show_config) {
    return RunMode::ShowConfig;
  }
  if (cli.list_files) {
    return RunMode::ListFiles;
  }
  if (cli.write_baseline) {
    return RunMode::WriteBaseline;
  }
  return RunMode::Scan;
}

AppResult<void> check_mode_options(const Cli& cli, RunMode mode, OutputFormat format) {
  const bool markdown_or_sarif = format == OutputFormat::Markdown || format == OutputFormat::Sarif;
  // A scan checks the format of its summary before any option; the other analysis modes refuse
  // --summary-only in the table.
  if (mode == RunMode::Scan && cli.summary_only && markdown_or_sarif) {
    return configuration_failure("--summary-only supports only text or JSON primary output");
  }
  for (const OptionRule& rule : kOptionRules) {
    if (!rule.given(cli)) {
      continue;
    }
    if (includes(rule.refused_in, mode)) {
      return configuration_failure(std::string(rule.option) + " is not valid with " +
                                   std::string(mode_option_name(mode)));
    }
    if (includes(rule.unmet_in, mode)) {
      return configuration_failure(std::string(rule.option) + " requires " +
                                   std::string(rule.requirement));
    }
  }
  if (includes(kOwnDocumentModes, mode) && markdown_or_sarif) {
    return configuration_failure(std::string(mode_option_name(mode)) +
                                 " supports only text or JSON output");
  }
  // The modes that refuse --color have failed above; the others colour only text.
  if (cli.color && format != OutputFormat::Text) {
    return configuration_failure("--color is only valid with text output");
  }
  return {};
}

}  // namespace tawn::app
