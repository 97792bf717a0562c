#include "app/explain_path_command.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/errors.h"
#include "app/inputs.h"
#include "config/configuration.h"
#include "config/path_explanation.h"
#include "report/atomic_file.h"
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

std::optional<bool> tri_state(bool on, bool off) {
  if (on) {
    return true;
  }
  if (off) {
    return false;
  }
  return std::nullopt;
}

config::CliOverrides build_overrides(const Cli& cli) {
  config::CliOverrides overrides;
  overrides.min_lines = cli.min_lines;
  overrides.ignore_comments = tri_state(cli.ignore_comments, cli.no_ignore_comments);
  overrides.ignore_docstrings = tri_state(cli.ignore_docstrings, cli.no_ignore_docstrings);
  overrides.ignore_imports = tri_state(cli.ignore_imports, cli.no_ignore_imports);
  overrides.ignore_signatures = tri_state(cli.ignore_signatures, cli.no_ignore_signatures);
  overrides.same_file = tri_state(cli.same_file, cli.no_same_file);
  overrides.hidden = tri_state(cli.hidden, cli.no_hidden);
  if (!cli.exclude.empty()) {
    overrides.exclude = cli.exclude;
  }
  return overrides;
}

AppError map_explain_error(const Error<config::ExplainError>& error) {
  const AppErrorKind kind = config::is_internal_explain_error(error.code) ? AppErrorKind::Internal
                                                                          : AppErrorKind::Discovery;
  return make_app_error(kind, error.message);
}

// Replaces one report file atomically with `text`; failures name the path as written.
AppResult<void> write_report_file(const fs::path& destination,
                                  std::string_view text,
                                  const fs::path& project_root) {
  const auto fail = [&](std::string_view what, const std::string& detail) {
    AppError error = make_app_error(
        AppErrorKind::Output,
        std::string(what) + " report destination " + destination.string() + ": " + detail);
    // The path as written is relative to the current directory; the display form needs it
    // (and the root) absolute to find its place below the root.
    auto absolute = config::make_absolute_lexically(destination);
    auto root = config::make_absolute_lexically(project_root);
    if (absolute && root) {
      error = attach_display_path(std::move(error), *absolute, *root);
    }
    return app_failure(std::move(error));
  };
  auto file = report::create_atomic_file(destination);
  if (!file) {
    return fail("failed to open", file.error().message);
  }
  if (auto written = file->write_all(text); !written) {
    // The write error is the one worth reporting; a failed clean-up adds nothing to it.
    (void)report::discard_atomic_file(*file);
    return fail("failed to write", written.error().message);
  }
  if (auto committed = report::commit_atomic_file(*file); !committed) {
    return fail("failed to replace", committed.error().message);
  }
  return {};
}

AppResult<std::string> explain(const Cli& cli, OutputFormat format) {
  TAWN_TRY(check_rejected_options(cli));
  if (format != OutputFormat::Text && format != OutputFormat::Json) {
    return app_failure(make_app_error(AppErrorKind::Configuration,
                                      "--explain-path supports only text or JSON output"));
  }
  const bool scan_paths_given = !cli.paths.empty();
  const std::vector<fs::path> roots = scan_paths_given ? cli.paths : std::vector<fs::path>{"."};
  const config::ConfigLookup lookup{cli.config, cli.project_root, cli.no_config};
  auto resolved = config::resolve_configuration(roots.front(), build_overrides(cli), lookup);
  if (!resolved) {
    return app_failure(map_config_load_error(config::format_config_error(resolved.error())));
  }
  const config::ResolvedConfiguration& configuration = *resolved;
  const config::ExplainInputs inputs{
      &configuration.settings,
      configuration.project_root,
      cli.no_ignore_files ? config::IgnoreFiles::Skip : config::IgnoreFiles::Use,
      scan_paths_given};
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
    TAWN_TRY(write_report_file(destination.path, *json, configuration.project_root));
  }
  if (format == OutputFormat::Json) {
    return std::move(json).value();
  }
  return config::render_path_explanation_text(*explanation);
}

}  // namespace

RunOutput run_explain_path(const Cli& cli) {
  const OutputFormat format = effective_output_format(cli);
  auto output = explain(cli, format);
  if (!output) {
    return render_app_error(output.error().code, format);
  }
  return RunOutput{std::move(output).value(), "", 0};
}

}  // namespace tawn::app
