#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "baseline/baseline_file.h"
#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"

namespace tawn::baseline {

// One occurrence checked against the prepared files: its file and its normalized lines.
struct ResolvedOccurrence {
  const engine::PreparedFile* file = nullptr;
  std::span<const engine::NormalizedLine> lines;
};

// Checks `occurrence` against `files` (the corpus files): a known file index, the group's
// length, a non-empty line range inside the file. Fails with FileIdOutOfRange or
// OccurrenceOutOfRange.
BaselineResult<ResolvedOccurrence> resolve_occurrence_lines(
    std::span<const engine::PreparedFile> files,
    std::uint32_t group_length,
    const engine::Occurrence& occurrence);

// "sha256:" and the hex digest over "tawn-baseline-group-v1", a zero byte, the counted lines
// (u32 big-endian) and, per normalized line of the first occurrence, its byte length (u32
// big-endian) and its bytes. Independent of where the code lies; fed straight from the
// normalized text. Fails with NoOccurrences, the resolution errors or LineOutOfBuffer.
BaselineResult<std::string> compute_baseline_fingerprint(
    std::span<const engine::PreparedFile> files, const engine::DuplicateGroup& group);

// The group's occurrences counted per project-relative path below `project_root`, ordered
// bytewise by path. Fails with NoOccurrences, the resolution errors, OutsideProjectRoot,
// UncleanPath, NonUtf8Path or CountOverflow.
BaselineResult<std::vector<BaselinePathCount>> count_occurrence_paths(
    std::span<const engine::PreparedFile> files,
    const engine::DuplicateGroup& group,
    const std::filesystem::path& project_root);

// The baseline form of one detected group: fingerprint (computed first), counted lines, paths.
BaselineResult<BaselineGroup> build_baseline_group(std::span<const engine::PreparedFile> files,
                                                   const engine::DuplicateGroup& group,
                                                   const std::filesystem::path& project_root);

// A version-1 baseline of `groups` in canonical order with `normalization`. Fails with the
// first group's error, or DuplicateDetectedFingerprint when two groups share a fingerprint.
BaselineResult<Baseline> build_baseline(std::span<const engine::PreparedFile> files,
                                        std::span<const engine::DuplicateGroup> groups,
                                        const BaselineNormalization& normalization,
                                        const std::filesystem::path& project_root);

}  // namespace tawn::baseline
