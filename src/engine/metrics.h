#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"
#include "util/result.h"

namespace tawn::engine {

// The summary numbers of a run; `duplication_percent` is unrounded.
struct Metrics {
  std::uint64_t files = 0;
  std::uint64_t source_lines = 0;
  std::uint64_t analyzed_lines = 0;
  std::uint64_t duplicate_groups = 0;
  std::uint64_t duplicate_lines = 0;
  double duplication_percent = 0.0;
};

// The group number in the messages is the group's 0-based index in the list given.
enum class MetricsError : std::uint8_t {
  GroupWithoutOccurrences,   // "duplicate group {} has no occurrences"
  OccurrenceFileOutOfRange,  // "duplicate group {} occurrence references unknown file {}"
  OccurrenceInvalidRange,    // "duplicate group {} occurrence in file {} has invalid ..."
  OccurrenceLengthMismatch,  // "duplicate group {} declares length {}, but an occurrence ..."
  DuplicateOccurrence,       // "duplicate group {} contains duplicate occurrence in file ..."
};

// The summary numbers of `files` (in corpus order) and `groups`, validating every group
// against the files first; the first bad group ends the call. A line counts as duplicated
// once, only when it has a word character and lies in an occurrence other than the smallest
// (file, first line, length) of its group.
Result<Metrics, MetricsError> compute_metrics(std::span<const PreparedFile> files,
                                              std::span<const DuplicateGroup> groups);

// The message of a metrics error.
std::string format_metrics_error(const Error<MetricsError>& error);

}  // namespace tawn::engine
