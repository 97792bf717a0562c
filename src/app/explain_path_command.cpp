#include "app/explain_path_command.h"

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_settings.h"
#include "app/errors.h"
#include "app/mode_options.h"
#include "app/report_files.h"
#include "config/configuration.h"
#include "config/discovery.h"
#include "config/path_explanation.h"
#include "platform/file_status.h"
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

// Whether `path` leads to an existing regular Python file: only a scan of the roots can tell
// such a file from a source, for the name as written (through a link, a folder reached through
// a link, another letter case or a descriptor) need not be the name the scan finds it by.
bool may_be_source(const fs::path& path) {
  auto canonical = platform::canonical_path(path);
  if (!canonical || !config::is_python_source(*canonical)) {
    return false;
  }
  auto status = platform::status(*canonical);
  return status && status->type == platform::FileType::Regular;
}

// The sources among the destinations that discovery, asked about each one itself as about the
// explained path, would select, and whether one it passed over may be a source by another name.
struct SelectedDestinations {
  std::vector<fs::path> sources;
  bool maybe_more = false;
};

// No folder is listed, so a folder elsewhere that cannot be read does not matter. A value that
// does not parse is left to the validation, which refuses the values in order.
AppResult<SelectedDestinations> select_destinations(const Cli& cli,
                                                    const std::vector<fs::path>& roots,
                                                    const config::ExplainInputs& inputs) {
  SelectedDestinations selected;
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
      selected.sources.push_back(std::move(argument->path));
    } else if (may_be_source(argument->path)) {
      selected.maybe_more = true;
    }
  }
  return selected;
}

// The sources a destination may be: those discovery selects among the destinations, or, when
// one that it passed over leads to a Python file, every source a scan of the roots finds, which
// the validation holds the destinations against by identity.
AppResult<std::vector<fs::path>> guarded_sources(const Cli& cli,
                                                 const config::ResolvedConfiguration& configuration,
                                                 const std::vector<fs::path>& roots,
                                                 const config::ExplainInputs& inputs) {
  TAWN_TRY_ASSIGN(auto selected, select_destinations(cli, roots, inputs));
  if (!selected.maybe_more) {
    return std::move(selected.sources);
  }
  TAWN_TRY_ASSIGN(auto discovered, discover_scan_files(cli, configuration, inputs.user));
  config::WalkReads& reads = *inputs.reads;
  const auto append = [](std::vector<fs::path>& to, std::vector<fs::path>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  append(reads.ignore_files, discovered.reads.ignore_files);
  append(reads.git_files, discovered.reads.git_files);
  return std::move(discovered.sources);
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
  TAWN_TRY_ASSIGN(const auto selected, guarded_sources(cli, configuration, roots, inputs));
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
