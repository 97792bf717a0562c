/*
 * Compares detected duplicate groups with a recorded baseline, matching them by fingerprint and by
 * per-path occurrence counts. compare_with_baseline builds each detected group's baseline form and
 * looks up the recorded group with the same fingerprint. compare_baseline_group then splits each
 * path's counts into accepted, active and stale. prune_path_counts lowers the recorded counts to
 * what is still present, which forms the pruned baseline. Recorded groups that no detected group
 * matched are reported as wholly stale, and the status groups are sorted by fingerprint before the
 * totals are summed.
 */
#include "baseline/baseline_compare.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "baseline/group_fingerprint.h"
#include "util/assert.h"

namespace tawn::baseline {

namespace {

void add_counts(BaselineCounts& sum,
                std::uint64_t accepted,
                std::uint64_t active,
                std::uint64_t stale) {
  sum.accepted += accepted;
  sum.active += active;
  sum.stale += stale;
}

// A linear scan where the first matching entry wins; a path absent from `counts` gives 0, so
// prune_path_counts drops it.
std::uint32_t count_of(std::span<const BaselinePathCount> counts, std::string_view path) {
  for (const BaselinePathCount& entry : counts) {
    if (entry.path == path) {
      return entry.count;
    }
  }
  return 0;
}

}  // namespace

BaselineStatusGroup compare_baseline_group(const BaselineGroup* current,
                                           const BaselineGroup* baseline) {
  TAWN_ASSERT(current != nullptr || baseline != nullptr);
  // Path text -> (current count, baseline count); the map's order is bytewise.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> merged;
  if (current != nullptr) {
    for (const BaselinePathCount& entry : current->occurrences) {
      // A path listed twice on one side has its counts summed, so it still yields a single status
      // entry.
      merged[entry.path].first += entry.count;
    }
  }
  if (baseline != nullptr) {
    for (const BaselinePathCount& entry : baseline->occurrences) {
      merged[entry.path].second += entry.count;
    }
  }
  BaselineStatusGroup status;
  if (current != nullptr) {
    status.fingerprint = current->fingerprint;
    status.lines = current->lines;
  } else if (baseline != nullptr) {
    status.fingerprint = baseline->fingerprint;
    status.lines = baseline->lines;
  }
  status.paths.reserve(merged.size());
  for (const auto& [path, counts] : merged) {
    const auto [now, recorded] = counts;
    // Example: 3 now and 5 recorded give accepted 3, active 0, stale 2; 5 now and 3 recorded give
    // accepted 3, active 2, stale 0. At most one of the two differences is nonzero.
    BaselinePathStatus entry{path,
                             std::min(now, recorded),
                             now > recorded ? now - recorded : 0,
                             recorded > now ? recorded - now : 0};
    add_counts(status.summary, entry.accepted, entry.active, entry.stale);
    status.paths.push_back(std::move(entry));
  }
  return status;
}

std::vector<BaselinePathCount> prune_path_counts(const BaselineGroup& baseline,
                                                 std::span<const BaselinePathCount> current) {
  std::vector<BaselinePathCount> kept;
  for (const BaselinePathCount& entry : baseline.occurrences) {
    // Example: recorded 4 with 1 still present keeps 1; a path no longer present gets 0 and is
    // dropped, so no recorded count ever rises.
    const std::uint32_t count = std::min(entry.count, count_of(current, entry.path));
    if (count > 0) {
      kept.push_back(BaselinePathCount{entry.path, count});
    }
  }
  return kept;
}

BaselineResult<BaselineComparison> compare_with_baseline(
    std::span<const engine::PreparedFile> files,
    std::vector<engine::DuplicateGroup> groups,
    const Baseline& baseline,
    const std::filesystem::path& project_root) {
  // The keys view strings owned by `baseline`, which outlives the map; emplace keeps the first
  // group when a fingerprint repeats.
  std::unordered_map<std::string_view, const BaselineGroup*> by_fingerprint;
  for (const BaselineGroup& group : baseline.groups) {
    by_fingerprint.emplace(group.fingerprint, &group);
  }
  BaselineComparison comparison;
  comparison.pruned.version = baseline.version;
  comparison.pruned.normalization = baseline.normalization;
  std::unordered_map<std::string_view, bool> seen;
  for (engine::DuplicateGroup& group : groups) {
    TAWN_TRY_ASSIGN(auto built, build_baseline_group(files, group, project_root));
    const auto match = by_fingerprint.find(built.fingerprint);
    const BaselineGroup* recorded = match == by_fingerprint.end() ? nullptr : match->second;
    BaselineStatusGroup status = compare_baseline_group(&built, recorded);
    // A group whose occurrences are all accepted is left out of `kept`, while a single new
    // occurrence keeps the whole group.
    if (status.summary.active > 0) {
      comparison.kept.push_back(std::move(group));
    }
    if (recorded != nullptr) {
      // Marks the recorded group as matched so the loop below does not report it a second time as
      // wholly stale.
      seen[recorded->fingerprint] = true;
      auto remaining = prune_path_counts(*recorded, built.occurrences);
      if (!remaining.empty()) {
        comparison.pruned.groups.push_back(
            BaselineGroup{recorded->fingerprint, recorded->lines, std::move(remaining)});
      }
    }
    comparison.status.groups.push_back(std::move(status));
  }
  for (const BaselineGroup& group : baseline.groups) {
    if (!seen.contains(group.fingerprint)) {
      // With no current side, every recorded path count becomes stale and nothing is accepted.
      comparison.status.groups.push_back(compare_baseline_group(nullptr, &group));
    }
  }
  // Status groups end in bytewise fingerprint order whatever the detection order, with ties
  // keeping their insertion order.
  std::stable_sort(comparison.status.groups.begin(),
                   comparison.status.groups.end(),
                   [](const BaselineStatusGroup& a, const BaselineStatusGroup& b) {
                     return a.fingerprint < b.fingerprint;
                   });
  std::stable_sort(
      comparison.pruned.groups.begin(), comparison.pruned.groups.end(), canonical_group_less);
  // Run totals are summed from each group's own summary, which covers matched and unmatched
  // fingerprints alike.
  for (const BaselineStatusGroup& status : comparison.status.groups) {
    add_counts(comparison.status.summary,
               status.summary.accepted,
               status.summary.active,
               status.summary.stale);
  }
  return comparison;
}

BaselineResult<std::vector<engine::DuplicateGroup>> apply_baseline(
    std::span<const engine::PreparedFile> files,
    std::vector<engine::DuplicateGroup> groups,
    const Baseline& baseline,
    const std::filesystem::path& project_root) {
  TAWN_TRY_ASSIGN(auto comparison,
                  compare_with_baseline(files, std::move(groups), baseline, project_root));
  return std::move(comparison.kept);
}

}  // namespace tawn::baseline
