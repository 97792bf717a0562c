#include "app/explain_path_command.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_settings.h"
#include "app/errors.h"
#include "app/mode_options.h"
#include "app/report_files.h"
#include "config/configuration.h"
#include "config/path_explanation.h"
#include "report/destination.h"
#include "report/path_explanation_json.h"
#include "report/path_explanation_text.h"

namespace tawn::app {

namespace {

namespace fs = std::filesystem;

AppError map_explain_error(const Error<config::ExplainError>& error) {
  const AppErrorKind kind = config::is_internal_explain_error(error.code) ? AppErrorKind::Internal
                                                                          : AppErrorKind::Discovery;
  return make_app_error(kind, error.message);
}

AppResult<RunOutput> explain(const Cli& cli,
                             const config::UserDirectories& user,
                             OutputFormat format) {
  TAWN_TRY(check_mode_options(cli, RunMode::ExplainPath, format));
  const bool scan_paths_given = !cli.paths.empty();
  const std::vector<fs::path> roots = scan_roots(cli);
  TAWN_TRY_ASSIGN(const config::ResolvedConfiguration configuration, load_configuration(cli));
  // A report may replace no file that a scan of the same roots would read; only a run that
  // writes one collects the ignore and git files its questions read.
  config::WalkReads reads;
  const config::ExplainInputs inputs{
      &configuration.settings,
      configuration.project_root,
      cli.no_ignore_files ? config::IgnoreFiles::Skip : config::IgnoreFiles::Use,
      scan_paths_given,
      user,
      cli.report.empty() ? nullptr : &reads};
  const fs::path& target = *cli.explain_path;
  auto explanation = config::explain_path(target, roots, inputs);
  if (!explanation) {
    return app_failure(map_explain_error(explanation.error()));
  }
  // Discovery is asked about each destination itself, as about the explained path: no folder
  // is listed, so a folder elsewhere that cannot be read does not matter. A value that does not
  // parse is left to the validation, which refuses the values in order.
  std::vector<fs::path> selected;
  for (const std::string& value : cli.report) {
    auto argument = report::parse_report_argument(value);
    if (!argument) {
      continue;
    }
    auto chosen = config::would_scan_select(argument->path, roots, inputs);
    if (!chosen) {
      return app_failure(map_explain_error(chosen.error()));
    }
    if (*chosen) {
      selected.push_back(std::move(argument->path));
    }
  }
  const fs::path explained[] = {target};
  const report::ReadFiles read = files_read(configuration, std::move(reads));
  auto destinations = report::validate_json_only_report_destinations(
      cli.report, explained, mode_option_name(RunMode::ExplainPath), read, selected);
  if (!destinations) {
    return app_failure(report::to_app_error(std::move(destinations).error()));
  }
  if (format == OutputFormat::Text && destinations->empty()) {
    return RunOutput{report::render_path_explanation_text(*explanation), "", 0};
  }
  auto json = report::render_path_explanation_json(*explanation);
  if (!json) {
    return app_failure(
        make_app_error(AppErrorKind::Output, report::format_explain_json_error(json.error())));
  }
  std::vector<util::DeferredWrite> documents;
  for (const report::ReportDestination& destination : *destinations) {
    TAWN_TRY(write_report_destination(destination, *json, configuration.project_root, documents));
  }
  if (format == OutputFormat::Json) {
    return RunOutput{std::move(json).value(), "", 0, std::move(documents)};
  }
  return RunOutput{report::render_path_explanation_text(*explanation), "", 0, std::move(documents)};
}

}  // namespace

RunOutput run_explain_path(const Cli& cli, const RunContext& context) {
  const OutputFormat format = effective_output_format(cli);
  auto output = explain(cli, context.user_directories, format);
  if (!output) {
    return render_app_error(output.error().code, format);
  }
  return std::move(output).value();
}

}  // namespace tawn::app
