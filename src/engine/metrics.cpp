#include "engine/metrics.h"

#include <algorithm>
#include <bit>
#include <tuple>
#include <utility>
#include <vector>

namespace tawn::engine {

namespace {

Error<MetricsError> fail(MetricsError code, std::size_t group, std::string detail) {
  return Error<MetricsError>{code, "duplicate group " + std::to_string(group) + detail};
}

bool occurrence_less(const Occurrence& a, const Occurrence& b) {
  return std::tie(a.file, a.first_line, a.length) < std::tie(b.file, b.first_line, b.length);
}

// Checks one group against the files; returns the group's smallest occurrence.
Result<Occurrence, MetricsError> validate_group(std::span<const PreparedFile> files,
                                                const DuplicateGroup& group,
                                                std::size_t number) {
  if (group.occurrences.empty()) {
    return fail(MetricsError::GroupWithoutOccurrences, number, " has no occurrences");
  }
  std::vector<Occurrence> sorted = group.occurrences;
  std::sort(sorted.begin(), sorted.end(), occurrence_less);
  const auto repeated = std::adjacent_find(sorted.begin(), sorted.end());
  if (repeated != sorted.end()) {
    return fail(MetricsError::DuplicateOccurrence,
                number,
                " contains duplicate occurrence in file " + std::to_string(repeated->file) +
                    " at normalized line " + std::to_string(repeated->first_line));
  }
  // A zero-length group fails on its first occurrence whatever that holds.
  const std::size_t checked = group.length == 0 ? 1 : group.occurrences.size();
  for (std::size_t i = 0; i < checked; ++i) {
    const Occurrence& o = group.occurrences[i];
    if (o.length != group.length) {
      return fail(MetricsError::OccurrenceLengthMismatch,
                  number,
                  " declares length " + std::to_string(group.length) +
                      ", but an occurrence declares length " + std::to_string(o.length));
    }
    if (o.file >= files.size()) {
      return fail(MetricsError::OccurrenceFileOutOfRange,
                  number,
                  " occurrence references unknown file " + std::to_string(o.file));
    }
    const std::uint64_t end = std::uint64_t{o.first_line} + group.length;
    if (group.length == 0 || end > files[o.file].lines.size()) {
      return fail(MetricsError::OccurrenceInvalidRange,
                  number,
                  " occurrence in file " + std::to_string(o.file) +
                      " has invalid normalized range " + std::to_string(o.first_line) + ".." +
                      std::to_string(end));
    }
  }
  return sorted.front();
}

// A line's slot names the longest run of lines that starts there, in a byte: code k + 1 is a
// run of 2^k lines and 0 none. An occurrence of L lines, 2^k <= L < 2^(k+1), is the union of
// the run of 2^k lines from its first line and the one that ends with its last, so marking
// both keeps every line it covers, at two writes whatever L is.
using RunCode = std::uint8_t;

void mark_occurrence(std::vector<RunCode>& slots, std::uint64_t first, std::uint32_t length) {
  const auto code = static_cast<RunCode>(std::bit_width(length));
  const std::uint64_t run = std::uint64_t{1} << (code - 1);
  for (const std::uint64_t start : {first, first + length - run}) {
    slots[start] = std::max(slots[start], code);
  }
}

std::uint64_t run_length(RunCode code) {
  return code == 0 ? 0 : std::uint64_t{1} << (code - 1);
}

}  // namespace

Result<Metrics, MetricsError> compute_metrics(std::span<const PreparedFile> files,
                                              std::span<const DuplicateGroup> groups) {
  Metrics metrics;
  metrics.files = files.size();
  metrics.duplicate_groups = groups.size();
  // One slot per normalized line; `offsets[f]` is where file f's slots begin.
  std::vector<std::uint64_t> offsets;
  offsets.reserve(files.size());
  std::uint64_t total_lines = 0;
  for (const PreparedFile& file : files) {
    metrics.source_lines += file.source_line_count();
    metrics.analyzed_lines += static_cast<std::uint64_t>(
        std::count_if(file.lines.begin(), file.lines.end(), [](const NormalizedLine& line) {
          return line.has_word;
        }));
    offsets.push_back(total_lines);
    total_lines += file.lines.size();
  }
  // The longest run starting at each line: one sweep then counts the lines that some
  // occurrence covers, so the cost follows the occurrences, not the lines they span.
  std::vector<RunCode> longest(total_lines, 0);
  for (std::size_t number = 0; number < groups.size(); ++number) {
    const DuplicateGroup& group = groups[number];
    TAWN_TRY_ASSIGN(const Occurrence reference, validate_group(files, group, number));
    bool skipped_reference = false;
    for (const Occurrence& o : group.occurrences) {
      // Occurrences are unique, so exactly one equals the reference.
      if (!skipped_reference && o == reference) {
        skipped_reference = true;
        continue;
      }
      mark_occurrence(longest, offsets[o.file] + o.first_line, group.length);
    }
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::vector<NormalizedLine>& lines = files[f].lines;
    std::uint64_t covered_until = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
      covered_until = std::max(covered_until, line + run_length(longest[offsets[f] + line]));
      if (line < covered_until && lines[line].has_word) {
        ++metrics.duplicate_lines;
      }
    }
  }
  if (metrics.analyzed_lines != 0) {
    metrics.duplication_percent = static_cast<double>(metrics.duplicate_lines) /
                                  static_cast<double>(metrics.analyzed_lines) * 100.0;
  }
  return metrics;
}

std::string format_metrics_error(const Error<MetricsError>& error) {
  return error.message;
}

}  // namespace tawn::engine
