#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/analysis_settings.h"
#include "engine/corpus.h"
#include "engine/detect.h"
#include "engine/prepared_file.h"
#include "util/result.h"
#include "util/version.h"

namespace tawn::engine {

enum class RegionStatus : std::uint8_t { Active = 0, Stale = 1 };

// "active", "stale".
std::string_view region_status_name(RegionStatus status);

// One audited region: the file's project-relative path (its plain text when it has none),
// 1-based physical lines, `end_line` present exactly for an enable termination.
struct SuppressionRegion {
  std::string path;
  std::optional<std::uint32_t> end_line;
  std::uint32_t start_line = 0;
  RegionTermination termination = RegionTermination::Eof;
  RegionStatus status = RegionStatus::Stale;
  friend bool operator==(const SuppressionRegion&, const SuppressionRegion&) = default;
};

// The settings the audit ran with, echoed in its output; `ignore_files` tells whether
// discovery used ignore files.
struct ConfigurationBlock : DetectionSettings {
  bool ignore_files = true;
  friend bool operator==(const ConfigurationBlock&, const ConfigurationBlock&) = default;
};

struct SuppressionAudit {
  std::string tool_version{util::kVersion};
  ConfigurationBlock analysis;
  std::vector<SuppressionRegion> regions;  // by path text, start line, end line (eof last)
  std::uint64_t files = 0;
  std::uint64_t total = 0;
  std::uint64_t active = 0;
  std::uint64_t stale = 0;
  std::uint8_t schema_version = 1;
};

// A detected occurrence that does not fit the prepared files; `range_end` is first line plus
// length, capped at the 32-bit maximum.
struct UnmappedOccurrence {
  std::uint32_t file = 0;
  std::uint32_t first_line = 0;
  std::uint32_t range_end = 0;
};

// Why an audit failed: the corpus or detection error, or an occurrence it cannot place.
using SuppressionAuditError =
    std::variant<Error<CorpusError>, Error<DetectError>, UnmappedOccurrence>;

// Audits the suppression regions of `files`, prepared in audit mode (nothing suppressed, one
// segment each, spans recorded), which are taken over. Detection runs once over all of them
// with `analysis.min_lines` and `analysis.same_file`; a region is active when an occurrence
// covers one of the lines it suppresses (after its disable line, through its enable line or
// the end of the file), else stale. Region paths are made relative to `project_root`.
// Fails with the corpus or detection error, or on an occurrence outside its file.
Result<SuppressionAudit, SuppressionAuditError> audit_suppressions(
    std::vector<PreparedFile> files,
    ConfigurationBlock analysis,
    const std::filesystem::path& project_root);

// The message of an audit error.
std::string format_audit_error(const SuppressionAuditError& error);

}  // namespace tawn::engine
