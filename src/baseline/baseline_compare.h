#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "baseline/baseline_file.h"
#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"

namespace tawn::baseline {

// Occurrence counts: accepted (recorded and still present), active (new), stale (recorded but
// gone).
struct BaselineCounts {
  std::uint64_t accepted = 0;
  std::uint64_t active = 0;
  std::uint64_t stale = 0;
  friend bool operator==(const BaselineCounts&, const BaselineCounts&) = default;
};

// One path of one fingerprint; at most one of `active` and `stale` is above 0.
struct BaselinePathStatus {
  std::string path;
  std::uint64_t accepted = 0;
  std::uint64_t active = 0;
  std::uint64_t stale = 0;
  friend bool operator==(const BaselinePathStatus&, const BaselinePathStatus&) = default;
};

// One fingerprint: the paths either side names (bytewise order) and their sums.
struct BaselineStatusGroup {
  std::string fingerprint;
  std::uint32_t lines = 0;
  std::vector<BaselinePathStatus> paths;
  BaselineCounts summary;
  friend bool operator==(const BaselineStatusGroup&, const BaselineStatusGroup&) = default;
};

// Every fingerprint of the detected groups and of the baseline (bytewise order), with totals.
struct BaselineStatus {
  std::uint8_t schema_version = 1;
  std::vector<BaselineStatusGroup> groups;
  BaselineCounts summary;
  friend bool operator==(const BaselineStatus&, const BaselineStatus&) = default;
};

// What a comparison yields: the detected groups with any active occurrence (whole, detection
// order), the status, and the baseline with stale debt removed (canonical order).
struct BaselineComparison {
  std::vector<engine::DuplicateGroup> kept;
  BaselineStatus status;
  Baseline pruned;
};

// Compares each detected group (built into its baseline form, one at a time) with the baseline
// group of the same fingerprint. `files` and `project_root` are what build_baseline_group needs;
// `baseline` is a loaded, canonical baseline. Fails with the first detected group that cannot
// be built.
BaselineResult<BaselineComparison> compare_with_baseline(
    std::span<const engine::PreparedFile> files,
    std::vector<engine::DuplicateGroup> groups,
    const Baseline& baseline,
    const std::filesystem::path& project_root);

// compare_with_baseline keeping only the groups that still fail a run.
BaselineResult<std::vector<engine::DuplicateGroup>> apply_baseline(
    std::span<const engine::PreparedFile> files,
    std::vector<engine::DuplicateGroup> groups,
    const Baseline& baseline,
    const std::filesystem::path& project_root);

// The status of one fingerprint; at least one side must be given. Fingerprint and lines come
// from `current` when it is given.
BaselineStatusGroup compare_baseline_group(const BaselineGroup* current,
                                           const BaselineGroup* baseline);

// The baseline group's paths (stored order) with each count lowered to what `current` still
// holds; paths left with nothing are dropped.
std::vector<BaselinePathCount> prune_path_counts(const BaselineGroup& baseline,
                                                 std::span<const BaselinePathCount> current);

}  // namespace tawn::baseline
