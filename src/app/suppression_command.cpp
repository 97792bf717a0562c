/*
 * Runs --suppression-status: it checks the options, loads the configuration, then discovers and
 * prepares the scan files. It audits their suppressions and renders the audit as text or JSON,
 * also writing the JSON to each --report destination. run_stages performs these steps in order and
 * returns on the first failure, which run_suppression_status renders in the chosen output format.
 */
#include "app/suppression_command.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_settings.h"
#include "app/errors.h"
#include "app/inputs.h"
#include "app/mode_options.h"
#include "app/report_files.h"
#include "app/workers.h"
#include "config/configuration.h"
#include "config/discovery.h"
#include "engine/suppression_audit.h"
#include "report/destination.h"
#include "report/suppression_status_json.h"
#include "report/suppression_status_text.h"

namespace tawn::app {

namespace {

// The same command-line layer as the analysis run, so both see one configuration.
engine::ConfigurationBlock build_configuration_block(const config::Settings& settings,
                                                     bool ignore_files) {
  return engine::ConfigurationBlock{settings, ignore_files};
}

AppResult<RunOutput> run_stages(const Cli& cli,
                                const config::UserDirectories& user,
                                OutputFormat format) {
  // Options are checked before any configuration or file is read, so a refused option fails with
  // nothing read.
  TAWN_TRY(check_mode_options(cli, RunMode::SuppressionStatus, format));
  TAWN_TRY_ASSIGN(const config::ResolvedConfiguration resolved, load_configuration(cli));
  const config::Settings& settings = resolved.settings;
  const std::filesystem::path& root = resolved.project_root;

  const bool use_ignore_files = !cli.no_ignore_files;
  TAWN_TRY_ASSIGN(auto discovered, discover_scan_files(cli, resolved, user));
  const report::ReadFiles read = files_read(resolved, std::move(discovered.reads));
  // Destinations are validated before preparation and auditing, so an unusable --report stops the
  // run before that work.
  auto destinations = report::validate_json_only_report_destinations(
      cli.report, discovered.sources, mode_option_name(RunMode::SuppressionStatus), read);
  if (!destinations) {
    return app_failure(report::to_app_error(std::move(destinations).error()));
  }

  auto inputs = build_source_inputs(std::move(discovered.sources), std::nullopt);
  TAWN_TRY_ASSIGN(auto prepared,
                  prepare_sources_with_workers(std::move(inputs),
                                               settings.normalization_options(),
                                               cli.workers,
                                               root,
                                               KeepGoing::No,
                                               PrepareMode::Status));
  auto audit = engine::audit_suppressions(
      std::move(prepared.files), build_configuration_block(settings, use_ignore_files), root);
  if (!audit) {
    return app_failure(map_audit_error(engine::format_audit_error(audit.error().code)));
  }

  std::string json;
  // JSON is rendered only when it will be printed or written to a file; with text output and no
  // destinations it stays empty.
  if (format == OutputFormat::Json || !destinations->empty()) {
    auto rendered = report::render_suppression_status_json(*audit);
    if (!rendered) {
      return app_failure(map_status_render_error(rendered.error().message));
    }
    json = std::move(rendered).value();
  }
  std::vector<util::DeferredWrite> documents;
  // Every destination gets the same JSON text; a write failure ends the run with earlier
  // destinations already written and no status printed.
  for (const auto& destination : *destinations) {
    TAWN_TRY(write_report_destination(destination, json, root, documents));
  }

  // With JSON output, the same document goes to standard output, moved only after every
  // destination has been written from it.
  std::string out = format == OutputFormat::Json ? std::move(json)
                                                 : report::render_suppression_status_text(*audit);
  // Exit code 1 requires both --fail-on-stale and at least one stale suppression; stale
  // suppressions alone still exit 0.
  const std::uint8_t exit_code = cli.fail_on_stale && audit->stale > 0 ? 1 : 0;
  return RunOutput{std::move(out), "", exit_code, std::move(documents)};
}

}  // namespace

RunOutput run_suppression_status(const Cli& cli, const RunContext& context) {
  const OutputFormat format = effective_output_format(cli);
  auto output = run_stages(cli, context.user_directories, format);
  if (!output) {
    return render_app_error(output.error().code, format);
  }
  return std::move(output).value();
}

}  // namespace tawn::app
