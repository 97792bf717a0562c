/*
 * Runs one invocation from parsed options to the output, exit code and report files. run_app fixes
 * the output format, and any AppError from run_stages is rendered in that format. run_stages
 * answers --capabilities, checks the mode options, then plan_scan loads the configuration,
 * resolves standard input, discovers files and validates destinations and focus targets.
 * prepare_and_detect builds the corpus while files are prepared and finds the groups; the baseline
 * branch and the focus filter narrow them, and report_scan renders the summary or report and
 * writes the --report files. --show-config, --list-files and the baseline branch can end the run
 * early by returning a RunOutput inside a variant in place of the plan or the groups.
 */
#include "app/analysis_run.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/baseline_branch.h"
#include "app/cli_settings.h"
#include "app/errors.h"
#include "app/inputs.h"
#include "app/introspection.h"
#include "app/mode_options.h"
#include "app/report_files.h"
#include "app/workers.h"
#include "config/configuration.h"
#include "config/discovery.h"
#include "config/focus.h"
#include "engine/corpus.h"
#include "engine/detect.h"
#include "report/destination.h"
#include "report/json_report.h"
#include "report/markdown_report.h"
#include "report/model.h"
#include "report/sarif_log.h"
#include "report/summary.h"
#include "report/summary_json.h"
#include "report/text_report.h"
#include "util/assert.h"

namespace tawn::app {

namespace {

// An explicit --color choice always wins. Otherwise no_color beats clicolor_force, which beats
// clicolor_zero, and with none of them set color follows whether standard output is a terminal;
// for example, no_color and clicolor_force both set give no color.
bool decide_color(const Cli& cli, const RunContext& context) {
  if (cli.color) {
    switch (*cli.color) {
      case ColorChoice::Always:
        return true;
      case ColorChoice::Never:
        return false;
      case ColorChoice::Auto:
        return context.stdout_is_terminal;
    }
  }
  if (context.no_color) {
    return false;
  }
  if (context.clicolor_force) {
    return true;
  }
  if (context.clicolor_zero) {
    return false;
  }
  return context.stdout_is_terminal;
}

// Paths in input order, used for the destination check and for resolving focus targets.
std::vector<std::filesystem::path> input_paths(const std::vector<SourceInput>& inputs) {
  std::vector<std::filesystem::path> paths;
  paths.reserve(inputs.size());
  for (const auto& input : inputs) {
    paths.push_back(input.path);
  }
  return paths;
}

// What the scan has gathered by the time the report is built.
struct ScanResult {
  engine::Corpus corpus;
  std::vector<engine::DuplicateGroup> groups;
  std::vector<AppError> errors;  // per-file failures under --keep-going
};

// A preparation failure, a corpus that cannot be finished or a failed detection each ends the scan
// with an AppError mapped from the formatted message. With --keep-going the per-file failures come
// back as errors and travel in ScanResult to the report.
AppResult<ScanResult> prepare_and_detect(const Cli& cli,
                                         std::vector<SourceInput> inputs,
                                         const config::ResolvedConfiguration& configuration) {
  const auto options = configuration.settings.normalization_options();
  const auto keep_going = cli.keep_going ? KeepGoing::Yes : KeepGoing::No;
  // The corpus takes each file as soon as it and all before it are prepared, so interning
  // runs while the pool works.
  engine::CorpusBuilder builder;
  // Source text is kept only for --show-source. The first callback interns each file into the
  // builder, and the second reserves the builder for the byte count it is given.
  TAWN_TRY_ASSIGN(auto errors,
                  prepare_sources_in_order(
                      std::move(inputs),
                      options,
                      cli.workers,
                      configuration.project_root,
                      keep_going,
                      PrepareMode::Analysis,
                      cli.show_source ? SourceText::Keep : SourceText::Drop,
                      [&builder](engine::PreparedFile file) { builder.add(std::move(file)); },
                      [&builder](std::uint64_t bytes) { builder.reserve(bytes); }));
  // finish consumes the builder, and it runs only after preparation has returned.
  auto corpus = std::move(builder).finish();
  if (!corpus) {
    return app_failure(map_corpus_error(engine::format_corpus_error(corpus.error())));
  }
  auto groups = engine::detect_duplicates(
      *corpus, configuration.settings.min_lines, configuration.settings.same_file, cli.workers);
  if (!groups) {
    return app_failure(map_detect_error(engine::format_detect_error(groups.error())));
  }
  return ScanResult{std::move(corpus).value(), std::move(groups).value(), std::move(errors)};
}

// The --summary-only output, text or JSON (the other formats refuse the option).
AppResult<std::string> render_summary_output(OutputFormat format,
                                             bool color,
                                             const report::ReportSummary& summary) {
  // The text summary cannot fail; only the JSON rendering returns an error that needs mapping.
  if (format == OutputFormat::Text) {
    return report::render_text_summary_only(summary, color);
  }
  TAWN_ASSERT(format == OutputFormat::Json);
  auto text = report::render_summary_json(summary);
  if (!text) {
    return app_failure(map_summary_render_error(text.error().message));
  }
  return std::move(text).value();
}

AppResult<std::string> render_primary_output(const Cli& cli,
                                             OutputFormat format,
                                             bool color,
                                             const report::Report& report,
                                             const report::ReportSummary& summary) {
  // --summary-only replaces the full report in whichever format is chosen.
  if (cli.summary_only) {
    return render_summary_output(format, color, summary);
  }
  switch (format) {
    case OutputFormat::Text:
      return report::render_text_report(report, summary, color);
    case OutputFormat::Json: {
      auto text = report::render_json_report(report, cli.workers);
      if (!text) {
        return app_failure(
            map_json_report_render_error(report::format_report_error(text.error())));
      }
      return std::move(text).value();
    }
    case OutputFormat::Markdown:
      return report::render_markdown_report(report);
    case OutputFormat::Sarif: {
      auto text = report::render_sarif_report(report);
      if (!text) {
        return app_failure(map_sarif_render_error(report::format_sarif_error(text.error())));
      }
      return std::move(text).value();
    }
  }
  // Reached only if format holds a value outside the four cases above.
  TAWN_ASSERT(false);
  return std::string();
}

// Incompleteness is checked first, so a run with a failed file exits 2 even when it found groups.
// With 3 groups and no failure it exits 1, or 0 under --no-fail-on-findings.
std::uint8_t decide_exit_code(const Cli& cli, const report::ReportSummary& summary) {
  if (!summary.complete) {
    return 2;
  }
  if (summary.duplicate_groups != 0 && !cli.no_fail_on_findings) {
    return 1;
  }
  return 0;
}

// Everything the scan needs before the sources are read.
struct ScanPlan {
  config::ResolvedConfiguration configuration;
  std::optional<std::filesystem::path> active_baseline;
  std::vector<SourceInput> inputs;
  std::vector<report::ReportDestination> destinations;
  std::optional<platform::WriteTarget> baseline_target;  // of the baseline file written, if any
  std::vector<std::string> focus;
  engine::AnalysisSettings analysis;
};

// Output with empty standard error and exit code 0.
RunOutput success(std::string text) {
  return RunOutput{std::move(text), "", 0};
}

AppResult<RunOutput> show_config(const Cli& cli, OutputFormat format, const ScanPlan& plan) {
  const NoConfig no_config = cli.no_config ? NoConfig::Yes : NoConfig::No;
  // Every format except JSON gets the text rendering.
  if (format != OutputFormat::Json) {
    return success(render_config_text(plan.configuration, no_config, plan.active_baseline));
  }
  auto text = render_config_json(plan.configuration, no_config, plan.active_baseline);
  if (!text) {
    return app_failure(map_config_render_error(text.error().message));
  }
  return success(std::move(text).value());
}

AppResult<RunOutput> list_files(OutputFormat format,
                                const std::vector<std::filesystem::path>& discovered,
                                const std::filesystem::path& project_root) {
  const auto listed = collect_listed_files(discovered, project_root);
  if (format != OutputFormat::Json) {
    return success(render_file_list_text(listed));
  }
  auto text = render_file_list_json(listed);
  if (!text) {
    return app_failure(map_file_list_render_error(text.error().message));
  }
  return success(std::move(text).value());
}

// The baseline file the run will replace, if any: a --prune-baseline file is rewritten only
// when --baseline-status does not ask for the status alone.
std::optional<report::BaselineDestination> baseline_destination(const Cli& cli) {
  // --write-baseline takes precedence when it and --prune-baseline are both given.
  if (cli.write_baseline) {
    return report::BaselineDestination{mode_option_name(RunMode::WriteBaseline),
                                       *cli.write_baseline};
  }
  if (cli.prune_baseline && !cli.baseline_status) {
    // Rewritten from what was read in it, it must be a file that reads the same way again.
    return report::BaselineDestination{mode_option_name(RunMode::PruneBaseline),
                                       *cli.prune_baseline,
                                       report::TargetRule::RegularFile};
  }
  return std::nullopt;
}

// The inputs, the --report destinations, the --focus targets and the analysis settings.
AppResult<std::monostate> complete_plan(const Cli& cli,
                                        config::DiscoveredFiles discovered,
                                        std::optional<VirtualSource> virtual_source,
                                        ScanPlan& plan) {
  const std::filesystem::path& root = plan.configuration.project_root;
  // The display path is copied out, and the standard-input flag is set, before virtual_source is
  // moved into the inputs.
  std::optional<std::string> virtual_display;
  if (virtual_source) {
    virtual_display = virtual_source->display_path;
  }
  const bool reads_standard_input = virtual_source.has_value();
  plan.inputs = build_source_inputs(std::move(discovered.sources), std::move(virtual_source));
  const auto paths = input_paths(plan.inputs);
  // The files this run reads, including standard input when it is a source, go to the destination
  // check together with the input paths and the baseline file the run replaces.
  report::ReadFiles read =
      files_read(plan.configuration, std::move(discovered.reads), plan.active_baseline);
  read.standard_input = reads_standard_input;
  auto destinations =
      report::validate_report_destinations(cli.report, paths, read, baseline_destination(cli));
  if (!destinations) {
    return app_failure(report::to_app_error(std::move(destinations).error()));
  }
  plan.destinations = std::move(destinations->reports);
  plan.baseline_target = destinations->baseline;
  // Focus targets are resolved against the input paths; a target that cannot be resolved is a
  // configuration failure.
  auto focus = config::resolve_focus_targets(cli.focus, paths, root);
  if (!focus) {
    return configuration_failure(focus.error().message);
  }
  plan.focus = std::move(focus).value();
  // Built last, because it needs the resolved focus and the virtual display path.
  plan.analysis = config::build_analysis_settings(plan.configuration.settings,
                                                  plan.active_baseline.has_value(),
                                                  plan.focus,
                                                  std::move(virtual_display),
                                                  cli.keep_going);
  return std::monostate{};
}

// The plan of a scan, or the output of a mode that ended the run before it.
using PlanStep = std::variant<ScanPlan, RunOutput>;

// An error from the mode passes through as the step's error; a successful output becomes the step
// that ends the run.
AppResult<PlanStep> end_early(AppResult<RunOutput> output) {
  TAWN_TRY_ASSIGN(RunOutput ended, std::move(output));
  return PlanStep{std::move(ended)};
}

// The stages up to the plan of the scan; --show-config and --list-files end the run inside
// them with their output.
AppResult<PlanStep> plan_scan(const Cli& cli, const RunContext& context, OutputFormat format) {
  ScanPlan plan;
  TAWN_TRY_ASSIGN(plan.configuration, load_configuration(cli));
  // The --baseline option overrides the configured baseline.
  plan.active_baseline = cli.baseline ? cli.baseline : plan.configuration.settings.baseline;
  // Checked before standard input is resolved and files are discovered, so the configuration is
  // shown without needing either.
  if (cli.show_config) {
    return end_early(show_config(cli, format, plan));
  }
  const std::filesystem::path& root = plan.configuration.project_root;
  TAWN_TRY_ASSIGN(
      auto virtual_source,
      resolve_virtual_source(cli.stdin_path, context.stdin_text, plan.configuration, root));
  TAWN_TRY_ASSIGN(auto discovered,
                  discover_scan_files(cli, plan.configuration, context.user_directories));
  // Ends the run after discovery but before destinations are checked or focus targets resolved.
  if (cli.list_files) {
    return end_early(list_files(format, discovered.sources, root));
  }
  TAWN_TRY(complete_plan(cli, std::move(discovered), std::move(virtual_source), plan));
  return PlanStep{std::move(plan)};
}

// The summary of the groups that are left as the only output: it is counted from the groups,
// since no report file needs the findings.
AppResult<RunOutput> summarize_scan(const Cli& cli,
                                    OutputFormat format,
                                    bool color,
                                    const ScanResult& scan,
                                    const std::vector<engine::DuplicateGroup>& groups,
                                    const report::ReportInput& report_input) {
  // Counted straight from the groups, with no report model built.
  auto summary =
      report::summarize_groups(scan.corpus.files, groups, report_input, !cli.no_ignore_files);
  if (!summary) {
    return app_failure(map_report_build_error(report::format_report_error(summary.error())));
  }
  TAWN_TRY_ASSIGN(std::string primary, render_summary_output(format, color, *summary));
  return RunOutput{std::move(primary), "", decide_exit_code(cli, *summary)};
}

// The report of the groups that are left, its primary output and the --report files.
AppResult<RunOutput> report_scan(const Cli& cli,
                                 OutputFormat format,
                                 bool color,
                                 const ScanPlan& plan,
                                 const ScanResult& scan,
                                 std::vector<engine::DuplicateGroup> groups) {
  const std::filesystem::path& root = plan.configuration.project_root;
  const report::ReportInput report_input{
      plan.analysis, scan.errors, root, cli.show_source, scan.errors.empty(), cli.workers};
  // This short path is taken only when no --report file needs the full report model.
  if (cli.summary_only && plan.destinations.empty()) {
    return summarize_scan(cli, format, color, scan, groups, report_input);
  }
  auto built = report::build_report(scan.corpus.files, groups, report_input);
  if (!built) {
    return app_failure(map_report_build_error(report::format_report_error(built.error())));
  }
  const report::Report& report = *built;
  const report::ReportSummary summary = report::summarize_report(report, !cli.no_ignore_files);

  TAWN_TRY_ASSIGN(std::string primary, render_primary_output(cli, format, color, report, summary));
  // After the primary output: a failure to render it writes no file, and a failed file
  // discards it.
  TAWN_TRY_ASSIGN(auto written, write_supplemental_reports(plan.destinations, report, root));
  RunOutput output{
      std::move(primary), "", decide_exit_code(cli, summary), std::move(written.documents)};
  // A JSON run keeps standard error empty; its document already says the scan is incomplete.
  if (format == OutputFormat::Json) {
    return output;
  }
  // The skipped --report destinations are prepended as error lines.
  return prepend_error_lines(std::move(output), written.skipped);
}

// Under --keep-going the text report only counts the files that failed, and the SARIF log
// refuses the incomplete scan without naming them; standard error names each as a run without
// --keep-going would. The JSON and Markdown documents list them themselves.
AppResult<RunOutput> name_failed_sources(AppResult<RunOutput> output,
                                         const std::vector<AppError>& failures,
                                         OutputFormat format) {
  // JSON output is returned unchanged either way. A failed run is rendered in its format with the
  // failures named before the error; a successful Markdown run is left as it is, and successful
  // text and SARIF runs get the failures prepended.
  if (failures.empty() || format == OutputFormat::Json) {
    return output;
  }
  if (!output) {
    return prepend_error_lines(render_app_error(output.error().code, format), failures);
  }
  if (format == OutputFormat::Markdown) {
    return output;
  }
  return prepend_error_lines(std::move(output).value(), failures);
}

AppResult<RunOutput> run_stages(const Cli& cli, RunContext context, OutputFormat format) {
  // --capabilities is answered before any mode check or configuration loading.
  if (cli.capabilities) {
    auto text = render_capabilities_json();
    if (!text) {
      return app_failure(map_capabilities_render_error(text.error().message));
    }
    return success(std::move(text).value());
  }
  TAWN_TRY(check_mode_options(cli, analysis_mode(cli), format));
  // Decided before planning, although only the report stage uses it.
  const bool color = decide_color(cli, context);
  TAWN_TRY_ASSIGN(PlanStep planned, plan_scan(cli, context, format));
  // --show-config or --list-files ended the run.
  if (auto* output = std::get_if<RunOutput>(&planned)) {
    return std::move(*output);
  }
  ScanPlan& plan = std::get<ScanPlan>(planned);
  const std::filesystem::path& root = plan.configuration.project_root;

  // The inputs leave the plan here, and plan.inputs is not used again.
  TAWN_TRY_ASSIGN(ScanResult scan,
                  prepare_and_detect(cli, std::move(plan.inputs), plan.configuration));
  // The groups move into the baseline branch, which either ends the run with its own output or
  // hands back the groups that remain.
  TAWN_TRY_ASSIGN(BaselineOutcome branch,
                  run_baseline_branch(cli,
                                      format,
                                      scan.corpus,
                                      std::move(scan.groups),
                                      plan.configuration,
                                      plan.active_baseline,
                                      plan.baseline_target));
  if (auto* output = std::get_if<RunOutput>(&branch)) {
    return std::move(*output);
  }
  // Focus filtering comes after the baseline branch, so it applies only to the groups the branch
  // leaves.
  auto groups =
      config::apply_focus_filter(plan.focus,
                                 scan.corpus,
                                 std::get<std::vector<engine::DuplicateGroup>>(std::move(branch)),
                                 root);

  // The failed files are named around the report's result, whether that result succeeded or not.
  return name_failed_sources(
      report_scan(cli, format, color, plan, scan, std::move(groups)), scan.errors, format);
}

}  // namespace

// Any error from the stages is rendered in the run's output format, so the caller always gets a
// RunOutput.
RunOutput run_app(const Cli& cli, RunContext context) {
  const OutputFormat format = effective_output_format(cli);
  auto output = run_stages(cli, std::move(context), format);
  if (!output) {
    return render_app_error(output.error().code, format);
  }
  return std::move(output).value();
}

}  // namespace tawn::app
