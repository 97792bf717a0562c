#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/inputs.h"
#include "report/destination.h"
#include "report/model.h"
#include "util/destination_file.h"

namespace tawn::app {

// Writes the --report files of an analysis run. Every document is rendered before the first
// file is touched, so a rendering failure writes nothing; then the files are replaced in list
// order and the first failure stops, leaving the earlier files written and the later ones as
// they were. A SARIF destination of an incomplete report is skipped and keeps what it held:
// the result has one notice per such destination, in list order, for the run to show. Failures
// are output errors; write failures carry the destination's project-relative path when it has
// one.
struct WrittenReports {
  std::vector<AppError> skipped;               // one notice per skipped SARIF file
  std::vector<util::DeferredWrite> documents;  // for the run to print, in list order
};

AppResult<WrittenReports> write_supplemental_reports(
    const std::vector<report::ReportDestination>& destinations,
    const report::Report& report,
    const std::filesystem::path& project_root);

// Replaces the file `destination` (its path as written on the command line) with exactly
// `text` through a temporary sibling, so readers see the old content or all of the new; a
// device or FIFO is written through instead, and for one of the process's own descriptors the
// write is deferred: appended to `documents`, for the run to print. The destination is written
// as its validation classified it.
AppResult<void> write_report_destination(const report::ReportDestination& destination,
                                         std::string_view text,
                                         const std::filesystem::path& project_root,
                                         std::vector<util::DeferredWrite>& documents);

}  // namespace tawn::app
