/*
 * Turns one report into the document of each --report destination and writes those files, turning
 * write failures into output errors that name the failing step. write_supplemental_reports renders
 * every destination first, then hands each document to write_report_destination. That function
 * leaves the file replacement to util::write_destination and collects the deferred writes meant
 * for the process's own descriptors.
 */
#include "app/report_files.h"

#include <optional>
#include <string>
#include <utility>

#include "app/errors.h"
#include "config/path_explanation.h"
#include "report/json_report.h"
#include "report/markdown_report.h"
#include "report/plain_text_report.h"
#include "report/sarif_log.h"
#include "util/assert.h"
#include "util/path_components.h"

namespace tawn::app {

namespace {

// Points into the caller's destination list, which must outlive the write loop of
// write_supplemental_reports.
struct RenderedReport {
  const report::ReportDestination* destination;
  std::string text;
};

Error<AppError> output_failure(std::string message) {
  return app_failure(make_app_error(AppErrorKind::Output, std::move(message)));
}

// Builds "failed to {what} report destination {path}: {system text}". The project-relative display
// path is attached only when both the destination and the root can be made absolute; otherwise the
// error carries the message alone.
Error<AppError> destination_failure(std::string_view what,
                                    const std::filesystem::path& destination,
                                    std::string_view os_error,
                                    const std::filesystem::path& project_root) {
  std::string message = "failed to ";
  message.append(what).append(" report destination ").append(util::path_text(destination));
  message.append(": ").append(os_error);
  AppError error = make_app_error(AppErrorKind::Output, std::move(message));
  // The destination as written may be relative to the current directory; only its absolute
  // form (and the root's) can find its place below the root.
  auto absolute = config::make_absolute_lexically(destination);
  auto root = config::make_absolute_lexically(project_root);
  if (absolute && root) {
    error = attach_display_path(std::move(error), *absolute, *root);
  }
  return app_failure(std::move(error));
}

// Names the step of util::write_destination that failed, e.g. Replace gives "failed to replace
// report destination …".
std::string_view step_verb(util::DestinationStep step) {
  switch (step) {
    case util::DestinationStep::Open:
      return "open";
    case util::DestinationStep::Write:
      return "write";
    case util::DestinationStep::Replace:
      return "replace";
  }
  TAWN_ASSERT(false);
  return "write";
}

// The document of one destination; none for a destination that is skipped.
AppResult<std::optional<std::string>> render_destination(report::ReportFormat format,
                                                         const report::Report& report) {
  // JSON and SARIF rendering can fail and become output errors naming the format, while Markdown
  // and plain text rendering return their text directly.
  switch (format) {
    case report::ReportFormat::Json: {
      auto text = report::render_json_report(report);
      if (!text) {
        return output_failure("failed to render supplemental JSON report: " +
                              report::format_report_error(text.error()));
      }
      return std::optional<std::string>(std::move(text).value());
    }
    case report::ReportFormat::Markdown:
      return std::optional<std::string>(report::render_markdown_report(report));
    case report::ReportFormat::Sarif: {
      // A SARIF log cannot describe an incomplete scan; the other files still tell of it.
      if (!report.complete) {
        // An empty optional rather than an error: the caller records a notice and leaves that file
        // untouched.
        return std::optional<std::string>();
      }
      auto text = report::render_sarif_report(report);
      if (!text) {
        return output_failure("failed to render supplemental SARIF report: " +
                              report::format_sarif_error(text.error()));
      }
      return std::optional<std::string>(std::move(text).value());
    }
    case report::ReportFormat::Text:
      return std::optional<std::string>(report::render_plain_text_report(report));
  }
  TAWN_ASSERT(false);
  return std::optional<std::string>();
}

}  // namespace

AppResult<WrittenReports> write_supplemental_reports(
    const std::vector<report::ReportDestination>& destinations,
    const report::Report& report,
    const std::filesystem::path& project_root) {
  std::vector<RenderedReport> rendered;
  rendered.reserve(destinations.size());
  WrittenReports written;
  // The first rendering error returns from here, before the write loop, discarding any documents
  // already rendered.
  for (const auto& destination : destinations) {
    TAWN_TRY_ASSIGN(auto text, render_destination(destination.format, report));
    if (text) {
      rendered.push_back({&destination, std::move(*text)});
    } else {
      // The file left in place would pass for this run's results.
      written.skipped.push_back(make_app_error(
          AppErrorKind::Output,
          "SARIF report not written for incomplete scan: " + util::path_text(destination.path)));
    }
  }
  // A failed write returns at once, so the deferred writes gathered so far are dropped with the
  // result, while files already replaced stay replaced.
  for (const auto& document : rendered) {
    TAWN_TRY(write_report_destination(
        *document.destination, document.text, project_root, written.documents));
  }
  return written;
}

AppResult<void> write_report_destination(const report::ReportDestination& destination,
                                         std::string_view text,
                                         const std::filesystem::path& project_root,
                                         std::vector<util::DeferredWrite>& documents) {
  auto written = util::write_destination(
      destination.path,
      destination.target,
      text,
      "failed to write report destination " + util::path_text(destination.path));
  if (!written) {
    return destination_failure(
        step_verb(written.error().code), destination.path, written.error().message, project_root);
  }
  // An empty inner value means the file was already written; only a deferred write is kept, for
  // printing after standard output.
  if (*written) {
    documents.push_back(std::move(**written));
  }
  return {};
}

}  // namespace tawn::app
