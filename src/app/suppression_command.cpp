#include "app/suppression_command.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/cli_settings.h"
#include "app/errors.h"
#include "app/inputs.h"
#include "app/report_files.h"
#include "app/workers.h"
#include "config/configuration.h"
#include "config/discovery.h"
#include "engine/suppression_audit.h"
#include "engine/suppression_status_text.h"
#include "report/destination.h"
#include "report/suppression_status_json.h"

namespace tawn::app {

namespace {

constexpr std::string_view kMode = "--suppression-status";

Error<AppError> configuration_failure(std::string message) {
  return app_failure(make_app_error(AppErrorKind::Configuration, std::move(message)));
}

// The options that make no sense for an audit, in the order they are reported.
AppResult<std::monostate> check_options(const Cli& cli, OutputFormat format) {
  const std::pair<bool, const char*> refused[] = {
      {cli.capabilities, "--capabilities"},
      {cli.show_config, "--show-config"},
      {cli.list_files, "--list-files"},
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
  for (const auto& [given, option] : refused) {
    if (given) {
      return configuration_failure(std::string(option) + " is not valid with " +
                                   std::string(kMode));
    }
  }
  if (format == OutputFormat::Markdown || format == OutputFormat::Sarif) {
    return configuration_failure(std::string(kMode) + " supports only text or JSON output");
  }
  return std::monostate{};
}

// The same command-line layer as the analysis run, so both see one configuration.
engine::ConfigurationBlock build_configuration_block(const config::Settings& settings,
                                                     bool ignore_files) {
  engine::ConfigurationBlock block;
  block.exclude = settings.exclude;
  block.min_lines = settings.min_lines;
  block.ignore_comments = settings.ignore_comments;
  block.ignore_docstrings = settings.ignore_docstrings;
  block.ignore_imports = settings.ignore_imports;
  block.ignore_signatures = settings.ignore_signatures;
  block.same_file = settings.same_file;
  block.hidden = settings.hidden;
  block.ignore_files = ignore_files;
  return block;
}

AppResult<RunOutput> run_stages(const Cli& cli,
                                const config::UserDirectories& user,
                                OutputFormat format) {
  if (auto checked = check_options(cli, format); !checked) {
    return std::move(checked).error();
  }
  const std::vector<std::filesystem::path> roots = scan_roots(cli);
  auto resolved = load_configuration(cli);
  if (!resolved) {
    return std::move(resolved).error();
  }
  const config::Settings& settings = resolved->settings;
  const std::filesystem::path& root = resolved->project_root;

  const bool use_ignore_files = !cli.no_ignore_files;
  auto discovered = config::discover_python_files(
      roots,
      settings,
      root,
      use_ignore_files ? config::IgnoreFiles::Use : config::IgnoreFiles::Skip,
      user);
  if (!discovered) {
    return app_failure(map_discovery_error(config::format_discovery_error(discovered.error())));
  }
  auto destinations =
      report::validate_json_only_report_destinations(cli.report, *discovered, kMode);
  if (!destinations) {
    return app_failure(report::to_app_error(std::move(destinations).error()));
  }

  auto inputs = build_source_inputs(std::move(discovered).value(), std::nullopt);
  auto prepared = prepare_sources_with_workers(std::move(inputs),
                                               settings.normalization_options(),
                                               cli.workers,
                                               root,
                                               KeepGoing::No,
                                               PrepareMode::Status);
  if (!prepared) {
    return std::move(prepared).error();
  }
  auto audit = engine::audit_suppressions(
      std::move(prepared->files), build_configuration_block(settings, use_ignore_files), root);
  if (!audit) {
    return app_failure(map_audit_error(engine::format_audit_error(audit.error().code)));
  }

  std::string json;
  if (format == OutputFormat::Json || !destinations->empty()) {
    auto rendered = report::render_suppression_status_json(*audit);
    if (!rendered) {
      return app_failure(map_status_render_error(rendered.error().message));
    }
    json = std::move(rendered).value();
  }
  for (const auto& destination : *destinations) {
    if (auto written = write_report_destination(destination.path, json, root); !written) {
      return std::move(written).error();
    }
  }

  std::string out = format == OutputFormat::Json ? std::move(json)
                                                 : engine::render_suppression_status_text(*audit);
  const std::uint8_t exit_code = cli.fail_on_stale && audit->stale > 0 ? 1 : 0;
  return RunOutput{std::move(out), "", exit_code};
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
