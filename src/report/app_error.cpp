/*
 * Names error kinds and shapes a message for display, keeping its line feeds only when the error
 * is marked as spanning several lines.
 */
#include "report/app_error.h"

#include "util/quoted.h"

namespace tawn::report {

std::string_view app_error_kind_name(AppErrorKind kind) {
  switch (kind) {
    case AppErrorKind::Configuration:
      return "configuration";
    case AppErrorKind::Discovery:
      return "discovery";
    case AppErrorKind::Read:
      return "read";
    case AppErrorKind::Parse:
      return "parse";
    case AppErrorKind::Normalization:
      return "normalization";
    case AppErrorKind::Baseline:
      return "baseline";
    case AppErrorKind::Output:
      return "output";
    case AppErrorKind::Internal:
      return "internal";
  }
  // Reached only for a value that is none of the enumerators.
  return "internal";
}

std::string display_message(const AppError& error) {
  // A line feed in a one-line message can only come from a shown name, so it is escaped.
  const auto line_feeds =
      error.lines == MessageLines::Several ? util::LineFeeds::Keep : util::LineFeeds::Escape;
  return util::display_form(error.message, line_feeds);
}

}  // namespace tawn::report
