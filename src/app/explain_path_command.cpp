#include "app/explain_path_command.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_settings.h"
#include "app/errors.h"
#include "app/inputs.h"
#include "app/report_files.h"
#include "config/configuration.h"
#include "config/path_explanation.h"
#include "report/destination.h"
#include "report/path_explanation_json.h"

namespace tawn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMode = "--explain-path";

AppResult<void> refuse(std::string_view option) {
  return app_failure(make_app_error(AppErrorKind::Configuration,
                                    std::string(option) + " is not valid with --explain-path"));
}

// The options that make no sense for a single-path question, in the order they are reported.
AppResult<void> check_rejected_options(const Cli& cli) {
  const std::pair<bool, std::string_view> rejected[] = {
      {cli.capabilities, "--capabilities"},
      {cli.show_config, "--show-config"},
      {cli.list_files, "--list-files"},
      {cli.suppression_status, "--suppression-status"},
      {cli.fail_on_stale, "--fail-on-stale"},
      {cli.stdin_path.has_value(), "--stdin-path"},
      {cli.keep_going, "--keep-going"},
      {!cli.focus.empty(), "--focus"},
      {cli.no_fail_on_findings, "--no-fail-on-findings"},
      {cli.baseline.has_value(), "--baseline"},
      {cli.baseline_status.has_value(), "--baseline-status"},
      {cli.prune_baseline.has_value(), "--prune-baseline"},
      {cli.write_baseline.has_value(), "--write-baseline"},
      {cli.show_source, "--show-source"},
      {cli.color.has_value(), "--color"},
  };
  for (const auto& [given, name] : rejected) {
    if (given) {
      return refuse(name);
    }
  }
  return {};
}

AppError map_explain_error(const Error<config::ExplainError>& error) {
  const AppErrorKind kind = config::is_internal_explain_error(error.code) ? AppErrorKind::Internal
                                                                          : AppErrorKind::Discovery;
  return make_app_error(kind, error.message);
}

AppResult<std::string> explain(const Cli& cli,
                               const config::UserDirectories& user,
                               OutputFormat format) {
  TAWN_TRY(check_rejected_options(cli));
  if (format != OutputFormat::Text && format != OutputFormat::Json) {
    return app_failure(make_app_error(AppErrorKind::Configuration,
                                      "--explain-path supports only text or JSON output"));
  }
  const bool scan_paths_given = !cli.paths.empty();
  const std::vector<fs::path> roots = scan_roots(cli);
  auto resolved = load_configuration(cli);
  if (!resolved) {
    return std::move(resolved).error();
  }
  const config::ResolvedConfiguration& configuration = *resolved;
  const config::ExplainInputs inputs{
      &configuration.settings,
      configuration.project_root,
      cli.no_ignore_files ? config::IgnoreFiles::Skip : config::IgnoreFiles::Use,
      scan_paths_given,
      user};
  const fs::path& target = *cli.explain_path;
  auto explanation = config::explain_path(target, roots, inputs);
  if (!explanation) {
    return app_failure(map_explain_error(explanation.error()));
  }
  const fs::path explained[] = {target};
  auto destinations = report::validate_json_only_report_destinations(cli.report, explained, kMode);
  if (!destinations) {
    return app_failure(report::to_app_error(std::move(destinations).error()));
  }
  if (format == OutputFormat::Text && destinations->empty()) {
    return config::render_path_explanation_text(*explanation);
  }
  auto json = report::render_path_explanation_json(*explanation);
  if (!json) {
    return app_failure(
        make_app_error(AppErrorKind::Output, report::format_explain_json_error(json.error())));
  }
  for (const report::ReportDestination& destination : *destinations) {
    TAWN_TRY(write_report_destination(destination.path, *json, configuration.project_root));
  }
  if (format == OutputFormat::Json) {
    return std::move(json).value();
  }
  return config::render_path_explanation_text(*explanation);
}

}  // namespace

RunOutput run_explain_path(const Cli& cli, const RunContext& context) {
  const OutputFormat format = effective_output_format(cli);
  auto output = explain(cli, context.user_directories, format);
  if (!output) {
    return render_app_error(output.error().code, format);
  }
  return RunOutput{std::move(output).value(), "", 0};
}

}  // namespace tawn::app
