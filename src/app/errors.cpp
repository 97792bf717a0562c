/*
 * Builds the program's operational errors and decides how they reach the user. Each map function
 * turns a stage's detail string into an AppError with a fixed stage prefix and a kind that
 * classifies it; the baseline ones also attach the baseline file's path, made relative to the
 * project root when possible. effective_output_format chooses between JSON and text.
 * render_app_error then emits either a JSON document on standard output or an "error: " line on
 * standard error, and prepend_error_lines puts collected error lines ahead of a run's existing
 * standard error text.
 */
#include "app/errors.h"

#include <utility>

#include "baseline/baseline_error.h"
#include "engine/project_path.h"
#include "report/json_error.h"

namespace tawn::app {

namespace {

// Reserves once, so the concatenation needs a single allocation; for example, the prefix "failed
// to build report: " with detail "bad" gives "failed to build report: bad".
AppError prefixed(AppErrorKind kind, std::string_view prefix, std::string_view detail) {
  std::string message;
  message.reserve(prefix.size() + detail.size());
  message.append(prefix).append(detail);
  return make_app_error(kind, std::move(message));
}

// Every error built here has kind Baseline, whatever the prefix, so all baseline file steps share
// one classification.
AppError prefixed_with_path(std::string_view prefix,
                            std::string_view detail,
                            const std::filesystem::path& path,
                            const std::filesystem::path& project_root) {
  return attach_display_path(prefixed(AppErrorKind::Baseline, prefix, detail), path, project_root);
}

}  // namespace

// The path starts empty; only attach_display_path fills it, and lines keeps its default unless a
// caller sets it.
AppError make_app_error(AppErrorKind kind, std::string message) {
  return AppError{std::move(message), std::nullopt, kind};
}

Error<AppError> configuration_failure(std::string message) {
  return app_failure(make_app_error(AppErrorKind::Configuration, std::move(message)));
}

// When make_project_relative_path fails, the error comes back with whatever path it already had,
// so the message is still reported, just without a display path.
AppError attach_display_path(AppError error,
                             const std::filesystem::path& path,
                             const std::filesystem::path& project_root) {
  auto relative = engine::make_project_relative_path(path, project_root);
  if (relative) {
    error.path = std::move(relative).value();
  }
  return error;
}

AppError map_discovery_error(std::string_view detail) {
  return prefixed(AppErrorKind::Discovery, "failed to discover Python files: ", detail);
}
AppError map_corpus_error(std::string_view detail) {
  return prefixed(AppErrorKind::Internal, "failed to build source corpus: ", detail);
}
AppError map_audit_error(std::string_view detail) {
  return prefixed(AppErrorKind::Internal, "failed to audit suppressions: ", detail);
}
AppError map_report_build_error(std::string_view detail) {
  return prefixed(AppErrorKind::Internal, "failed to build report: ", detail);
}
AppError map_json_report_render_error(std::string_view detail) {
  return prefixed(AppErrorKind::Output, "failed to render JSON report: ", detail);
}
AppError map_summary_render_error(std::string_view detail) {
  return prefixed(AppErrorKind::Output, "failed to render summary JSON: ", detail);
}
AppError map_sarif_render_error(std::string_view detail) {
  return prefixed(AppErrorKind::Output, "failed to render SARIF report: ", detail);
}
AppError map_config_render_error(std::string_view detail) {
  return prefixed(AppErrorKind::Output, "failed to render configuration JSON: ", detail);
}
AppError map_file_list_render_error(std::string_view detail) {
  return prefixed(AppErrorKind::Output, "failed to render discovered file list JSON: ", detail);
}
AppError map_status_render_error(std::string_view detail) {
  return prefixed(AppErrorKind::Output, "failed to render suppression status JSON: ", detail);
}
AppError map_baseline_status_render_error(std::string_view detail) {
  return prefixed(AppErrorKind::Output, "failed to render baseline status JSON: ", detail);
}
AppError map_baseline_build_error(std::string_view detail) {
  return prefixed(AppErrorKind::Baseline, "failed to build baseline: ", detail);
}
AppError map_baseline_write_error(std::string_view detail,
                                  const std::filesystem::path& path,
                                  const std::filesystem::path& project_root) {
  // The prefix is the shared constant from the baseline module rather than a literal, so this
  // message matches that module's own wording for the same step.
  return prefixed_with_path(baseline::kWriteBaselineStep, detail, path, project_root);
}
AppError map_baseline_load_error(std::string_view detail,
                                 const std::filesystem::path& path,
                                 const std::filesystem::path& project_root) {
  return prefixed_with_path("failed to load baseline: ", detail, path, project_root);
}
AppError map_baseline_compare_error(std::string_view detail,
                                    const std::filesystem::path& path,
                                    const std::filesystem::path& project_root) {
  return prefixed_with_path("failed to compare baseline: ", detail, path, project_root);
}
AppError map_baseline_serialize_error(std::string_view detail,
                                      const std::filesystem::path& path,
                                      const std::filesystem::path& project_root) {
  return prefixed_with_path(
      "failed to serialize baseline before pruning: ", detail, path, project_root);
}
AppError map_pruned_baseline_serialize_error(std::string_view detail,
                                             const std::filesystem::path& path,
                                             const std::filesystem::path& project_root) {
  return prefixed_with_path("failed to serialize pruned baseline: ", detail, path, project_root);
}
AppError map_baseline_prune_error(std::string_view detail,
                                  const std::filesystem::path& path,
                                  const std::filesystem::path& project_root) {
  return prefixed_with_path("failed to prune baseline: ", detail, path, project_root);
}
AppError map_baseline_apply_error(std::string_view detail,
                                  const std::filesystem::path& path,
                                  const std::filesystem::path& project_root) {
  return prefixed_with_path("failed to apply baseline: ", detail, path, project_root);
}

AppError out_of_memory_error() {
  return make_app_error(AppErrorKind::Internal, "out of memory");
}

// Kind Internal; the caller's text follows the fixed "internal error: " prefix unchanged.
AppError internal_failure_error(std::string_view what) {
  return prefixed(AppErrorKind::Internal, "internal error: ", what);
}

// The only mapping here that sets lines to Several; every other error keeps the default from
// make_app_error.
AppError map_config_load_error(std::string_view detail) {
  AppError error = prefixed(AppErrorKind::Configuration, "failed to load configuration: ", detail);
  error.lines = report::MessageLines::Several;
  return error;
}
AppError map_detect_error(std::string_view detail) {
  return prefixed(AppErrorKind::Internal, "failed to detect duplicates: ", detail);
}
// Classed as Internal rather than Output, unlike the other render mappings above.
AppError map_capabilities_render_error(std::string_view detail) {
  return prefixed(AppErrorKind::Internal, "failed to render capabilities JSON: ", detail);
}

// --json wins over --format: with json set and format Sarif, the result is Json; with neither
// given, Text.
OutputFormat effective_output_format(const Cli& cli) {
  if (cli.json) {
    return OutputFormat::Json;
  }
  return cli.format.value_or(OutputFormat::Text);
}

// Every path ends with exit code 2. If the JSON rendering of the error itself fails, the fallback
// is a plain standard error line naming that rendering failure, not the original error.
RunOutput render_app_error(const AppError& error, OutputFormat format) {
  if (format == OutputFormat::Json) {
    auto document = report::render_error_json(error);
    if (document) {
      return RunOutput{std::move(document).value(), "", 2};
    }
    return RunOutput{
        "",
        "error: failed to render JSON operational error: " + document.error().message + "\n",
        2};
  }
  return RunOutput{"", error_line(error), 2};
}

// Passes the message through report::display_message rather than using it as stored.
std::string error_line(const AppError& error) {
  // Messages may embed file names, which are bytes and may hold controls; the line must stay
  // one valid UTF-8 line as the JSON form does, and must not drive the terminal.
  return "error: " + report::display_message(error) + "\n";
}

// The errors keep their given order and land before any existing standard error text; errors "a"
// and "b" ahead of "x" give "error: a\nerror: b\nx". Building the block first means a single
// insert at the front.
RunOutput prepend_error_lines(RunOutput output, const std::vector<AppError>& errors) {
  std::string lines;
  for (const AppError& error : errors) {
    lines += error_line(error);
  }
  output.stderr_text.insert(0, lines);
  return output;
}

}  // namespace tawn::app
