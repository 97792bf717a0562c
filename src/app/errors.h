#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/run_context.h"
#include "report/app_error.h"
#include "util/result.h"

namespace tawn::app {

using report::AppError;
using report::AppErrorKind;

// A failure of a run stage: the code is the whole operational error, its message included.
template <class T>
using AppResult = Result<T, AppError>;

// `error` as the failure of a stage.
inline Error<AppError> app_failure(AppError error) {
  return Error<AppError>{std::move(error)};
}

// An error of `kind` with `message` and no path.
AppError make_app_error(AppErrorKind kind, std::string message);

// The failure of an option check, a --stdin-path check or --focus: kind configuration, no path.
Error<AppError> configuration_failure(std::string message);

// Sets the error's path to the project-relative form of `path` below `project_root`; when
// there is none, the error keeps the path it had.
AppError attach_display_path(AppError error,
                             const std::filesystem::path& path,
                             const std::filesystem::path& project_root);

// The wrappers of component failures. Each takes the component error's display text and
// returns the error with its fixed prefix and kind; those with a path attach it.
AppError map_discovery_error(std::string_view detail);
AppError map_corpus_error(std::string_view detail);
AppError map_audit_error(std::string_view detail);
AppError map_report_build_error(std::string_view detail);
AppError map_json_report_render_error(std::string_view detail);
AppError map_summary_render_error(std::string_view detail);
AppError map_sarif_render_error(std::string_view detail);
AppError map_config_render_error(std::string_view detail);
AppError map_file_list_render_error(std::string_view detail);
AppError map_status_render_error(std::string_view detail);
AppError map_baseline_status_render_error(std::string_view detail);
AppError map_baseline_build_error(std::string_view detail);
AppError map_baseline_write_error(std::string_view detail,
                                  const std::filesystem::path& path,
                                  const std::filesystem::path& project_root);
AppError map_baseline_load_error(std::string_view detail,
                                 const std::filesystem::path& path,
                                 const std::filesystem::path& project_root);
AppError map_baseline_compare_error(std::string_view detail,
                                    const std::filesystem::path& path,
                                    const std::filesystem::path& project_root);
AppError map_baseline_serialize_error(std::string_view detail,
                                      const std::filesystem::path& path,
                                      const std::filesystem::path& project_root);
AppError map_pruned_baseline_serialize_error(std::string_view detail,
                                             const std::filesystem::path& path,
                                             const std::filesystem::path& project_root);
AppError map_baseline_prune_error(std::string_view detail,
                                  const std::filesystem::path& path,
                                  const std::filesystem::path& project_root);
AppError map_baseline_apply_error(std::string_view detail,
                                  const std::filesystem::path& path,
                                  const std::filesystem::path& project_root);

// The error that ends a run whose memory ran out, on any thread: "out of memory", kind
// internal.
AppError out_of_memory_error();

// The error that ends a run when, on any thread, an exception that is no failure the code
// reports as a value reaches it: "internal error: " and `what`, kind internal.
AppError internal_failure_error(std::string_view what);

// The errors the modes make directly from a component failure.
AppError map_config_load_error(std::string_view detail);
AppError map_detect_error(std::string_view detail);
AppError map_capabilities_render_error(std::string_view detail);

// json when `--json` is given, else the `--format` value, else text.
OutputFormat effective_output_format(const Cli& cli);

// "error: MESSAGE" and a line feed, the text form of `error`: the message in its display form
// (report::display_message).
std::string error_line(const AppError& error);

// `output` with the error line of each of `errors`, in order, before its standard error.
RunOutput prepend_error_lines(RunOutput output, const std::vector<AppError>& errors);

// The output that ends a mode on `error`: the JSON error document on standard output for
// json, else "error: MESSAGE" on standard error; exit code 2 either way.
RunOutput render_app_error(const AppError& error, OutputFormat format);

}  // namespace tawn::app
