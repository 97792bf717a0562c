#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "report/app_error.h"
#include "report/resolved_files.h"  // resolve_report_destination
#include "util/result.h"

namespace tawn::report {

// The formats a --report file can take; same names and values as the output formats.
enum class ReportFormat : std::uint8_t { Text = 0, Json = 1, Markdown = 2, Sarif = 3 };

// "text", "json", "markdown", "sarif".
std::string_view report_format_name(ReportFormat format);

// A validated --report target: the path as written (used for writing and messages), and what
// validation found it to be, which the write goes by.
struct ReportDestination {
  std::filesystem::path path;
  ReportFormat format = ReportFormat::Text;
  platform::WriteTarget target;
  friend bool operator==(const ReportDestination&, const ReportDestination&) = default;
};

struct ReportArgument {
  ReportFormat format = ReportFormat::Text;
  std::filesystem::path path;
};

// The failures of this module are operational errors without a path: the code is the
// error's kind (always configuration) and the message its whole text.
using DestinationError = Error<AppErrorKind>;

// Turns a DestinationError into the run's operational error.
AppError to_app_error(DestinationError error);

// Splits FORMAT=PATH at the first "=" and checks the format name and that PATH is not empty.
Result<ReportArgument, AppErrorKind> parse_report_argument(std::string_view value);

// The files besides the sources that a run reads, which none of its destinations may replace.
struct ReadFiles {
  std::optional<std::filesystem::path> active_baseline;
  std::optional<std::filesystem::path> configuration;  // the pyproject.toml the run loaded
  // The pyproject.toml files its search read and passed over, having no [tool.tawn] table.
  std::vector<std::filesystem::path> passed_over_configurations;
  std::vector<std::filesystem::path> ignore_files;  // each ignore file discovery read
  std::vector<std::filesystem::path> git_files;     // the git configuration files it read
  bool standard_input = false;  // whether it reads standard input (as the virtual source)
};

// What a destination may be besides a file to replace.
enum class TargetRule : std::uint8_t {
  Writable,     // also a FIFO, a character device or a descriptor open for writing
  RegularFile,  // none of those: a file rewritten from what was read in it must read the same
                // again (a directory is left to fail where it is read)
};

// The baseline file that --write-baseline or --prune-baseline replaces: `option` is that
// option's text, `path` its value as written.
struct BaselineDestination {
  std::string_view option;
  std::filesystem::path path;
  TargetRule rule = TargetRule::Writable;
};

// The validated destinations of an analysis run.
struct ValidatedDestinations {
  std::vector<ReportDestination> reports;  // in command-line order
  // What the baseline destination was found to be, when one was given.
  std::optional<platform::WriteTarget> baseline;
};

// Validates the destinations of an analysis run before any source is read. The --report
// values, in command-line order, must each parse, be something a write may take (refused: a
// socket or block device; a link that leads to anything but a regular file; one of the
// process's own descriptors that is closed or open only for reading; see
// platform::classify_write_target), resolve (one of the process's own descriptors goes by its
// descriptor instead), and differ from earlier values, from every source input and from every
// file in `read`; then the baseline destination, when given, must pass the same tests (and
// its `rule`) and differ from every source input and from the files in `read` but the active
// baseline (a pruned baseline is the file it was read from). Two paths differ when their
// resolved forms differ and they are not one entry: one file (a hard link, another mount or
// another spelling of it) or, not existing yet, one name in one folder. A device or descriptor
// differs from another destination by its name, and on a regular file unless both are
// descriptors of one open file. Standard output and error count as destinations met before
// (where they lead to regular files), and the file behind standard input as a source when
// `read.standard_input` says so. Every source input is resolved even without values. Returns
// the destinations or the first error.
Result<ValidatedDestinations, AppErrorKind> validate_report_destinations(
    std::span<const std::string> values,
    std::span<const std::filesystem::path> sources,
    const ReadFiles& read,
    const std::optional<BaselineDestination>& baseline = std::nullopt);

// The same for the modes that write only JSON reports; `mode` is the option text of the
// calling mode ("--suppression-status", "--explain-path"), `inputs` the paths it inspects,
// `read` the other files it reads and `sources` the files that a scan of its roots would read
// besides its inputs; the standard streams are held as there.
Result<std::vector<ReportDestination>, AppErrorKind> validate_json_only_report_destinations(
    std::span<const std::string> values,
    std::span<const std::filesystem::path> inputs,
    std::string_view mode,
    const ReadFiles& read,
    std::span<const std::filesystem::path> sources = {});

}  // namespace tawn::report
