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

Error<AppError> configuration_failure(std::string message) {
  return app_failure(make_app_error(AppErrorKind::Configuration, std::move(message)));
}

bool is_markdown_or_sarif(OutputFormat format) {
  return format == OutputFormat::Markdown || format == OutputFormat::Sarif;
}

// The first given of the introspection and status options, else --write-baseline.
std::optional<std::string_view> mode_option(const Cli& cli) {
  if (cli.baseline_status) {
    return "--baseline-status";
  }
  if (cli.prune_baseline) {
    return "--prune-baseline";
  }
  if (cli.show_config) {
    return "--show-config";
  }
  if (cli.list_files) {
    return "--list-files";
  }
  if (cli.write_baseline) {
    return "--write-baseline";
  }
  return std::nullopt;
}

bool is_introspection_or_status(const Cli& cli) {
  return cli.baseline_status || cli.prune_baseline || cli.show_config || cli.list_files;
}

// The option combinations the argument parser cannot express, first failure wins.
AppResult<std::monostate> check_options(const Cli& cli, OutputFormat format) {
  const auto mode = mode_option(cli);
  const std::string mode_name(mode.value_or(""));
  if (cli.summary_only) {
    if (mode) {
      return configuration_failure("--summary-only is not valid with " + mode_name);
    }
    if (is_markdown_or_sarif(format)) {
      return configuration_failure("--summary-only supports only text or JSON primary output");
    }
  }
  if (cli.fail_on_stale && !cli.baseline_status) {
    return configuration_failure(
        "--fail-on-stale requires --suppression-status or --baseline-status");
  }
  if (mode) {
    const std::pair<bool, const char*> refused[] = {
        {cli.stdin_path.has_value(), "--stdin-path"},
        {cli.keep_going, "--keep-going"},
        {!cli.focus.empty(), "--focus"},
        {cli.no_fail_on_findings, "--no-fail-on-findings"},
        {!cli.report.empty(), "--report"},
    };
    for (const auto& [given, option] : refused) {
      if (given) {
        return configuration_failure(std::string(option) + " is not valid with " + mode_name);
      }
    }
  }
  if (is_introspection_or_status(cli)) {
    if (cli.show_source) {
      return configuration_failure("--show-source is not valid with " + mode_name);
    }
    if (cli.color) {
      return configuration_failure("--color is not valid with " + mode_name);
    }
    if (is_markdown_or_sarif(format)) {
      return configuration_failure(mode_name + " supports only text or JSON output");
    }
  } else if (cli.color && format != OutputFormat::Text) {
    return configuration_failure("--color is only valid with text output");
  }
  return std::monostate{};
}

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

AppResult<ScanResult> prepare_and_detect(const Cli& cli,
                                         std::vector<SourceInput> inputs,
                                         const config::ResolvedConfiguration& configuration) {
  const auto options = configuration.settings.normalization_options();
  const auto keep_going = cli.keep_going ? KeepGoing::Yes : KeepGoing::No;
  // The corpus takes each file as soon as it and all before it are prepared, so interning
  // runs while the pool works.
  engine::CorpusBuilder builder;
  auto errors = prepare_sources_in_order(
      std::move(inputs),
      options,
      cli.workers,
      configuration.project_root,
      keep_going,
      PrepareMode::Analysis,
      cli.show_source ? SourceText::Keep : SourceText::Drop,
      [&builder](engine::PreparedFile file) { builder.add(std::move(file)); });
  if (!errors) {
    return std::move(errors).error();
  }
  auto corpus = std::move(builder).finish();
  if (!corpus) {
    return app_failure(map_corpus_error(engine::format_corpus_error(corpus.error())));
  }
  auto groups = engine::detect_duplicates(
      *corpus, configuration.settings.min_lines, configuration.settings.same_file);
  if (!groups) {
    return app_failure(map_detect_error(engine::format_detect_error(groups.error())));
  }
  return ScanResult{
      std::move(corpus).value(), std::move(groups).value(), std::move(errors).value()};
}

AppResult<std::string> render_primary_output(const Cli& cli,
                                             OutputFormat format,
                                             bool color,
                                             const report::Report& report,
                                             const report::ReportSummary& summary) {
  switch (format) {
    case OutputFormat::Text:
      if (cli.summary_only) {
        return report::render_text_summary_only(summary, color);
      }
      return report::render_text_report(report, summary, color);
    case OutputFormat::Json:
      if (cli.summary_only) {
        auto text = report::render_summary_json(summary);
        if (!text) {
          return app_failure(map_summary_render_error(text.error().message));
        }
        return std::move(text).value();
      } else {
        auto text = report::render_json_report(report);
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
  TAWN_ASSERT(false);
  return std::string();
}

std::uint8_t decide_exit_code(const Cli& cli, const report::Report& report) {
  if (!report.complete) {
    return 2;
  }
  if (!report.findings.empty() && !cli.no_fail_on_findings) {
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
  std::vector<std::string> focus;
  config::AnalysisSettings analysis;
};

RunOutput success(std::string text) {
  return RunOutput{std::move(text), "", 0};
}

AppResult<RunOutput> show_config(const Cli& cli, OutputFormat format, const ScanPlan& plan) {
  const NoConfig no_config = cli.no_config ? NoConfig::Yes : NoConfig::No;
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

AppResult<std::vector<std::filesystem::path>> discover(const Cli& cli,
                                                       const ScanPlan& plan,
                                                       const config::UserDirectories& user) {
  const auto ignore_files =
      cli.no_ignore_files ? config::IgnoreFiles::Skip : config::IgnoreFiles::Use;
  auto discovered = config::discover_python_files(scan_roots(cli),
                                                  plan.configuration.settings,
                                                  plan.configuration.project_root,
                                                  ignore_files,
                                                  user);
  if (!discovered) {
    return app_failure(map_discovery_error(config::format_discovery_error(discovered.error())));
  }
  return std::move(discovered).value();
}

// The inputs, the --report destinations, the --focus targets and the analysis settings.
AppResult<std::monostate> complete_plan(const Cli& cli,
                                        std::vector<std::filesystem::path> discovered,
                                        std::optional<VirtualSource> virtual_source,
                                        ScanPlan& plan) {
  const std::filesystem::path& root = plan.configuration.project_root;
  std::optional<std::string> virtual_display;
  if (virtual_source) {
    virtual_display = virtual_source->display_path;
  }
  plan.inputs = build_source_inputs(std::move(discovered), std::move(virtual_source));
  const auto paths = input_paths(plan.inputs);
  auto destinations = report::validate_report_destinations(cli.report, paths, plan.active_baseline);
  if (!destinations) {
    return app_failure(report::to_app_error(std::move(destinations).error()));
  }
  plan.destinations = std::move(destinations).value();
  auto focus = config::resolve_focus_targets(cli.focus, paths, root);
  if (!focus) {
    return configuration_failure(focus.error().message);
  }
  plan.focus = std::move(focus).value();
  plan.analysis = config::build_analysis_settings(plan.configuration.settings,
                                                  plan.active_baseline.has_value(),
                                                  plan.focus,
                                                  std::move(virtual_display),
                                                  cli.keep_going);
  return std::monostate{};
}

// The plan of a scan, or the output of a mode that ended the run before it.
using PlanStep = std::variant<ScanPlan, RunOutput>;

AppResult<PlanStep> end_early(AppResult<RunOutput> output) {
  if (!output) {
    return std::move(output).error();
  }
  return PlanStep{std::move(output).value()};
}

// The stages up to the plan of the scan; --show-config and --list-files end the run inside
// them with their output.
AppResult<PlanStep> plan_scan(const Cli& cli, const RunContext& context, OutputFormat format) {
  auto configuration = load_configuration(cli);
  if (!configuration) {
    return std::move(configuration).error();
  }
  ScanPlan plan;
  plan.configuration = std::move(configuration).value();
  plan.active_baseline = cli.baseline ? cli.baseline : plan.configuration.settings.baseline;
  if (cli.show_config) {
    return end_early(show_config(cli, format, plan));
  }
  const std::filesystem::path& root = plan.configuration.project_root;
  auto virtual_source =
      resolve_virtual_source(cli.stdin_path, context.stdin_text, plan.configuration, root);
  if (!virtual_source) {
    return std::move(virtual_source).error();
  }
  auto discovered = discover(cli, plan, context.user_directories);
  if (!discovered) {
    return std::move(discovered).error();
  }
  if (cli.list_files) {
    return end_early(list_files(format, *discovered, root));
  }
  auto completed =
      complete_plan(cli, std::move(discovered).value(), std::move(virtual_source).value(), plan);
  if (!completed) {
    return std::move(completed).error();
  }
  return PlanStep{std::move(plan)};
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
      plan.analysis, scan.errors, root, cli.show_source, scan.errors.empty()};
  auto built = report::build_report(scan.corpus.files, groups, report_input);
  if (!built) {
    return app_failure(map_report_build_error(report::format_report_error(built.error())));
  }
  const report::Report& report = *built;
  const report::ReportSummary summary = report::summarize_report(report, !cli.no_ignore_files);

  auto primary = render_primary_output(cli, format, color, report, summary);
  if (!primary) {
    return std::move(primary).error();
  }
  // After the primary output: a failure to render it writes no file, and a failed file
  // discards it.
  if (auto written = write_supplemental_reports(plan.destinations, report, root); !written) {
    return std::move(written).error();
  }
  return RunOutput{std::move(primary).value(), "", decide_exit_code(cli, report)};
}

// Under --keep-going the text report only counts the files that failed, and the SARIF log
// refuses the incomplete scan without naming them; standard error names each as a run without
// --keep-going would. The JSON and Markdown documents list them themselves.
AppResult<RunOutput> name_failed_sources(AppResult<RunOutput> output,
                                         const std::vector<AppError>& failures,
                                         OutputFormat format) {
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
  if (cli.capabilities) {
    auto text = render_capabilities_json();
    if (!text) {
      return app_failure(map_capabilities_render_error(text.error().message));
    }
    return success(std::move(text).value());
  }
  if (auto checked = check_options(cli, format); !checked) {
    return std::move(checked).error();
  }
  const bool color = decide_color(cli, context);
  auto planned = plan_scan(cli, context, format);
  if (!planned) {
    return std::move(planned).error();
  }
  if (auto* output = std::get_if<RunOutput>(&*planned)) {
    return std::move(*output);
  }
  ScanPlan& plan = std::get<ScanPlan>(*planned);
  const std::filesystem::path& root = plan.configuration.project_root;

  auto scan = prepare_and_detect(cli, std::move(plan.inputs), plan.configuration);
  if (!scan) {
    return std::move(scan).error();
  }
  auto branch = run_baseline_branch(
      cli, format, scan->corpus, std::move(scan->groups), plan.configuration, plan.active_baseline);
  if (!branch) {
    return std::move(branch).error();
  }
  if (auto* output = std::get_if<RunOutput>(&*branch)) {
    return std::move(*output);
  }
  auto groups =
      config::apply_focus_filter(plan.focus,
                                 scan->corpus,
                                 std::get<std::vector<engine::DuplicateGroup>>(std::move(*branch)),
                                 root);

  return name_failed_sources(
      report_scan(cli, format, color, plan, *scan, std::move(groups)), scan->errors, format);
}

}  // namespace

RunOutput run_app(const Cli& cli, RunContext context) {
  const OutputFormat format = effective_output_format(cli);
  auto output = run_stages(cli, std::move(context), format);
  if (!output) {
    return render_app_error(output.error().code, format);
  }
  return std::move(output).value();
}

}  // namespace tawn::app
