#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/analysis_settings.h"
#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"
#include "report/app_error.h"
#include "report/model.h"

namespace tawn::report {

inline constexpr std::uint8_t kSummarySchemaVersion = 1;
inline constexpr std::size_t kMaxHotspots = 5;

// The report's settings plus whether discovery used ignore files (written after `hidden`).
struct SummaryAnalysis {
  engine::AnalysisSettings settings;
  bool ignore_files = true;
};

// A file touched by duplicates: findings with a location there, and locations there.
struct Hotspot {
  std::string path;
  std::uint64_t groups = 0;
  std::uint64_t occurrences = 0;
  friend bool operator==(const Hotspot&, const Hotspot&) = default;
};

// Findings per context, in the order the summaries list them.
struct ContextCounts {
  std::uint64_t executable = 0;
  std::uint64_t declarative = 0;
  std::uint64_t mixed = 0;
  friend bool operator==(const ContextCounts&, const ContextCounts&) = default;
};

// Findings per scope; `class_scope` counts the class scope.
struct ScopeCounts {
  std::uint64_t function = 0;
  std::uint64_t module = 0;
  std::uint64_t class_scope = 0;
  std::uint64_t mixed = 0;
  friend bool operator==(const ScopeCounts&, const ScopeCounts&) = default;
};

struct DistributionCounts {
  std::uint64_t cross_file = 0;
  std::uint64_t same_file = 0;
  std::uint64_t hybrid = 0;
  friend bool operator==(const DistributionCounts&, const DistributionCounts&) = default;
};

// The summary-only view of a report; independent of it once built.
struct ReportSummary {
  SummaryAnalysis analysis;
  std::vector<AppError> errors;
  std::vector<Hotspot> hotspots;  // at most kMaxHotspots, most groups first
  std::string tool_version;
  std::uint64_t files = 0;
  std::uint64_t files_with_duplicates = 0;  // distinct location paths
  std::uint64_t source_lines = 0;
  std::uint64_t analyzed_lines = 0;
  std::uint64_t duplicate_groups = 0;
  std::uint64_t occurrences = 0;  // over all findings
  std::uint64_t duplicate_lines = 0;
  double duplication_percent = 0.0;
  ContextCounts context;
  ScopeCounts scope;
  DistributionCounts distribution;
  bool complete = true;
  std::uint8_t schema_version = kSummarySchemaVersion;
};

// Condenses `report`; `ignore_files` is false only under --no-ignore-files. Cannot fail.
ReportSummary summarize_report(const Report& report, bool ignore_files);

// The summary of the report that `build_report(files, groups, input)` gives, counted from the
// groups without building that report: it keeps counts per group and per file, never a
// location per occurrence. Fails as `build_report` does when the metrics refuse a group;
// fingerprints, which the summary does not show, are not computed.
Result<ReportSummary, ReportErrorCode> summarize_groups(
    std::span<const engine::PreparedFile> files,
    std::span<const engine::DuplicateGroup> groups,
    const ReportInput& input,
    bool ignore_files);

}  // namespace tawn::report
