#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/analysis_settings.h"
#include "engine/duplicate_group.h"
#include "engine/metrics.h"
#include "engine/prepared_file.h"
#include "report/app_error.h"
#include "util/result.h"
#include "util/version.h"

namespace tawn::report {

inline constexpr std::string_view kToolVersion = util::kVersion;
inline constexpr std::string_view kFindingCode = "DUP001";
inline constexpr std::uint8_t kReportSchemaVersion = 4;

// How a group's occurrences spread over files: one file; one occurrence in each of several
// files; several files with at least one of them holding more than one occurrence.
enum class Distribution : std::uint8_t { SameFile = 0, CrossFile = 1, Hybrid = 2 };

enum class RepeatedFile : std::uint8_t { No, Yes };

// The distribution of a group whose occurrences lie in `files` distinct files, `repeated`
// telling whether one of them holds more than one.
Distribution classify_distribution(std::uint32_t files, RepeatedFile repeated);

// "same-file", "cross-file", "hybrid".
std::string_view distribution_name(Distribution distribution);

// One occurrence as reported: the display path, the shown source lines (joined with "\n",
// never holding a "\r\n" pair) when requested, and the 1-based inclusive physical lines.
struct FindingLocation {
  std::string path;
  std::optional<std::string> source;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  friend bool operator==(const FindingLocation&, const FindingLocation&) = default;
};

// One reported duplicate group. `lines` counts the has-word lines of one occurrence.
struct Finding {
  std::string code;
  std::string fingerprint;
  std::vector<FindingLocation> locations;  // in location order, never empty
  std::uint32_t lines = 0;
  std::uint32_t occurrences = 0;
  std::uint32_t files = 0;
  engine::Context context = engine::Context::Executable;
  Distribution distribution = Distribution::SameFile;
  engine::Scope scope = engine::Scope::Module;
  friend bool operator==(const Finding&, const Finding&) = default;
};

// What every output format renders: settings, tolerated failures, ordered findings, totals.
struct Report {
  engine::AnalysisSettings analysis;
  std::vector<AppError> errors;
  std::vector<Finding> findings;  // in finding order
  std::string tool_version;
  std::uint64_t files = 0;
  std::uint64_t source_lines = 0;
  std::uint64_t analyzed_lines = 0;
  std::uint64_t duplicate_groups = 0;
  std::uint64_t duplicate_lines = 0;
  double duplication_percent = 0.0;
  bool complete = true;
  std::uint8_t schema_version = kReportSchemaVersion;
};

// What the run hands to `build_report` besides the files and groups; borrowed for the call.
struct ReportInput {
  const engine::AnalysisSettings& analysis;
  const std::vector<AppError>& errors;
  std::optional<std::filesystem::path> display_root;  // the project root
  bool show_source = false;
  bool complete = true;       // every source was prepared
  std::uint64_t threads = 1;  // the run's worker count: findings are built on this many threads
};

enum class ReportErrorCode : std::uint8_t {
  MetricsInvalid,     // the metrics' own message, unchanged
  FingerprintFailed,  // "failed to fingerprint duplicate finding: {}"
  UnknownFile,        // "duplicate occurrence references unknown file {}"
  InvalidRange,       // "duplicate occurrence in file {} has invalid normalized range {}..{}"
  SerializeJson,      // "failed to serialize JSON report: {}" (JSON report writer only)
};

using ReportError = Error<ReportErrorCode>;

// The error of a JSON writer failure while rendering the report, carrying its own text.
ReportError make_serialize_json_error(std::string_view writer_error);

// The message of `error`.
const std::string& format_report_error(const ReportError& error);

// Builds the report from the corpus `files` (the order occurrence file indexes refer to) and
// the groups to report, in detection order. Validates every group through the metrics first;
// the first inconsistency found is returned and no report is produced. Copies every text it
// keeps; source text is gathered only with `input.show_source`. The result, or the error, is
// the same whatever `input.threads` is.
Result<Report, ReportErrorCode> build_report(std::span<const engine::PreparedFile> files,
                                             std::span<const engine::DuplicateGroup> groups,
                                             const ReportInput& input);

// The report of a run with `metrics` and `input` but no findings: `build_report` without them.
Report build_report_totals(const engine::Metrics& metrics, const ReportInput& input);

// One finding of `group`, with its locations sorted.
Result<Finding, ReportErrorCode> build_finding(std::span<const engine::PreparedFile> files,
                                               const engine::DuplicateGroup& group,
                                               const ReportInput& input);

// Location order: path bytes, then start line, then end line. Returns <0, 0 or >0.
int compare_locations(const FindingLocation& a, const FindingLocation& b);

// Finding order: first location's path and start line, more counted lines first, then the
// location lists pairwise, then the shorter list first. Returns <0, 0 or >0.
int compare_findings(const Finding& a, const Finding& b);

}  // namespace tawn::report
