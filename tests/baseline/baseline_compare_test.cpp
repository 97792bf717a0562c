/*
 * Checks how detected duplicate groups are compared against a recorded baseline:
 * compare_with_baseline returns the groups to keep, a per-path status and a pruned baseline,
 * apply_baseline returns only the kept groups, and prune_path_counts lowers recorded counts. The
 * fixture files and the xy and kPq helpers build detected groups, and fingerprint_of derives the
 * fingerprint that a recorded group must carry to match one. Each status entry splits a path's
 * counts three ways: accepted is the smaller of recorded and detected, active is the detected
 * excess, and stale is the recorded excess.
 */
#include "baseline/baseline_compare.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseline/group_fingerprint.h"
#include "engine/prepared_fixture.h"

namespace tawn::baseline {
namespace {

using engine::DuplicateGroup;
using engine::PreparedFile;
using test::make_prepared;

const std::filesystem::path kRoot = "/proj";

// a.py holds x, y three times; b.py and c.py once each; d.py holds p, q twice.
std::vector<PreparedFile> fixture_files() {
  return {
      make_prepared("/proj/a.py", {"x", "y", "x", "y", "x", "y"}),
      make_prepared("/proj/b.py", {"x", "y"}),
      make_prepared("/proj/c.py", {"x", "y"}),
      make_prepared("/proj/d.py", {"p", "q", "p", "q"}),
  };
}

// Fills in a length of 2 for every occurrence, so callers give only the file index into
// fixture_files and the start; {0, 2} is the second x, y pair in a.py.
DuplicateGroup xy(std::vector<engine::Occurrence> occurrences) {
  for (auto& occurrence : occurrences) {
    occurrence.length = 2;
  }
  return DuplicateGroup{std::move(occurrences), 2, 2};
}

const DuplicateGroup kPq{{{3, 0, 2}, {3, 2, 2}}, 2, 2};

// The result is dereferenced unchecked, so this is only called with groups whose files all lie
// under kRoot.
std::string fingerprint_of(const DuplicateGroup& group) {
  return *compute_baseline_fingerprint(fixture_files(), group);
}

// Built from one occurrence, yet it matches xy groups with other copies and files in the cases
// below (b.py and c.py in the moved case), so the fingerprint does not depend on which or how many
// copies were found.
const std::string kXy = fingerprint_of(xy({{0, 0}}));
// A fingerprint in the stored format, used only on the recorded side for a baseline group that no
// detected group carries.
const std::string kGone = "sha256:" + std::string(64, '0');

struct CompareCase {
  const char* name;
  std::vector<DuplicateGroup> detected;
  std::vector<BaselineGroup> recorded;
  std::vector<std::size_t> kept;  // indexes into `detected`
  // Each entry holds the fingerprint, the lines, per-path {path, accepted, active, stale} in path
  // order, and the totals; in the moved case a.py (1 recorded, 0 found) is stale 1 and b.py (0
  // recorded, 1 found) is active 1.
  std::vector<BaselineStatusGroup> status;
  std::vector<BaselineGroup> pruned;
};

TEST(CompareWithBaseline, AcceptedActiveAndStaleOccurrences) {
  const CompareCase cases[] = {
      {"same counts: all accepted, dropped, unchanged in the pruned baseline",
       {xy({{0, 0}, {0, 2}})},
       {{kXy, 2, {{"a.py", 2}}}},
       {},
       {{kXy, 2, {{"a.py", 2, 0, 0}}, {2, 0, 0}}},
       {{kXy, 2, {{"a.py", 2}}}}},
      {"one more occurrence: active, kept whole, pruned keeps the recorded count",
       {xy({{0, 0}, {0, 2}, {0, 4}})},
       {{kXy, 2, {{"a.py", 2}}}},
       {0},
       {{kXy, 2, {{"a.py", 2, 1, 0}}, {2, 1, 0}}},
       {{kXy, 2, {{"a.py", 2}}}}},
      {"an occurrence gone: stale, dropped, its path pruned",
       {xy({{0, 0}, {0, 2}})},
       {{kXy, 2, {{"a.py", 2}, {"b.py", 1}}}},
       {},
       {{kXy, 2, {{"a.py", 2, 0, 0}, {"b.py", 0, 0, 1}}, {2, 0, 1}}},
       {{kXy, 2, {{"a.py", 2}}}}},
      {"moved from a.py to b.py: stale and active, kept, only c.py left",
       {xy({{1, 0}, {2, 0}})},
       {{kXy, 2, {{"a.py", 1}, {"c.py", 1}}}},
       {0},
       {{kXy, 2, {{"a.py", 0, 0, 1}, {"b.py", 0, 1, 0}, {"c.py", 1, 0, 0}}, {1, 1, 1}}},
       {{kXy, 2, {{"c.py", 1}}}}},
      {"unknown fingerprint: all active, nothing pruned",
       {xy({{1, 0}, {2, 0}})},
       {},
       {0},
       {{kXy, 2, {{"b.py", 0, 1, 0}, {"c.py", 0, 1, 0}}, {0, 2, 0}}},
       {}},
      {"baseline group no longer detected: stale with its own lines, gone from pruned",
       {},
       {{kGone, 9, {{"a.py", 1}, {"b.py", 1}}}},
       {},
       {{kGone, 9, {{"a.py", 0, 0, 1}, {"b.py", 0, 0, 1}}, {0, 0, 2}}},
       {}},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case shares version 1 and one switch set, and the pruned baseline is expected to carry
    // both over unchanged.
    const Baseline baseline{1, {true, true, true, false}, c.recorded};
    auto compared = compare_with_baseline(fixture_files(), c.detected, baseline, kRoot);
    ASSERT_TRUE(compared) << compared.error().message;
    std::vector<DuplicateGroup> kept;
    // Kept groups are whole detected groups in detection order, not trimmed down to their active
    // occurrences.
    for (const std::size_t index : c.kept) {
      kept.push_back(c.detected[index]);
    }
    EXPECT_EQ(compared->kept, kept);
    EXPECT_EQ(compared->status.groups, c.status);
    EXPECT_EQ(compared->pruned, (Baseline{1, baseline.normalization, c.pruned}));
  }
}

TEST(CompareWithBaseline, KeepsDetectionOrderAndSortsTheStatus) {
  const std::string pq = fingerprint_of(kPq);
  // Detection order puts the group with the larger fingerprint first.
  const bool pq_first = pq > kXy;
  std::vector<DuplicateGroup> detected = {xy({{1, 0}, {2, 0}}), kPq};
  if (!pq_first) {
    std::swap(detected[0], detected[1]);
  }
  // The recorded group matches neither detected group, so both are kept and z.py's 4 recorded
  // copies are stale, giving 0 accepted, 2 + 2 active and 4 stale.
  const Baseline baseline{1, {}, {{kGone, 3, {{"z.py", 4}}}}};
  auto compared = compare_with_baseline(fixture_files(), detected, baseline, kRoot);
  ASSERT_TRUE(compared);
  // Kept groups follow detection order even though the status below is sorted.
  EXPECT_EQ(compared->kept, detected);
  ASSERT_EQ(compared->status.groups.size(), 3u);
  EXPECT_EQ(compared->status.groups[0].fingerprint, kGone);
  // Status groups come back sorted by fingerprint, whatever order the groups were detected in.
  EXPECT_LT(compared->status.groups[1].fingerprint, compared->status.groups[2].fingerprint);
  EXPECT_EQ(compared->status.summary, (BaselineCounts{0, 4, 4}));
  EXPECT_EQ(compared->status.schema_version, 1);
}

TEST(CompareWithBaseline, EmptySides) {
  const Baseline empty{1, {false, false, false, false}, {}};
  const std::vector<DuplicateGroup> detected = {xy({{0, 0}, {1, 0}})};
  auto no_baseline = compare_with_baseline(fixture_files(), detected, empty, kRoot);
  ASSERT_TRUE(no_baseline);
  EXPECT_EQ(no_baseline->kept, detected);
  EXPECT_EQ(no_baseline->status.summary, (BaselineCounts{0, 2, 0}));
  // With no recorded groups every occurrence is active and the pruned baseline equals the input,
  // switches included.
  EXPECT_EQ(no_baseline->pruned, empty);

  const Baseline recorded{1, {}, {{kXy, 2, {{"a.py", 3}}}}};
  auto nothing_detected = compare_with_baseline(fixture_files(), {}, recorded, kRoot);
  ASSERT_TRUE(nothing_detected);
  EXPECT_TRUE(nothing_detected->kept.empty());
  // With nothing detected, all 3 recorded copies in a.py are stale and the group leaves the pruned
  // baseline.
  EXPECT_EQ(nothing_detected->status.summary, (BaselineCounts{0, 0, 3}));
  EXPECT_TRUE(nothing_detected->pruned.groups.empty());
}

TEST(CompareWithBaseline, FailsOnTheFirstGroupThatCannotBeBuilt) {
  std::vector<PreparedFile> files = fixture_files();
  files.push_back(make_prepared("/elsewhere/e.py", {"x", "y"}));
  const Baseline empty{};
  // File index 4 lies outside kRoot, so the group cannot be placed relative to the root and the
  // whole call fails rather than skipping that group.
  auto compared = compare_with_baseline(files, {xy({{0, 0}, {4, 0}})}, empty, kRoot);
  ASSERT_FALSE(compared);
  EXPECT_EQ(compared.error().message,
            "source path \"/elsewhere/e.py\" is outside project root \"/proj\"");
  // The same holds for apply_baseline when the outside file is the group's first occurrence.
  auto applied = apply_baseline(files, {xy({{4, 0}, {0, 0}})}, empty, kRoot);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().code, BaselineError::OutsideProjectRoot);
}

TEST(ApplyBaseline, ReturnsOnlyGroupsWithActiveOccurrences) {
  const std::vector<DuplicateGroup> detected = {xy({{0, 0}, {0, 2}}), kPq};
  const Baseline baseline{1, {}, {{kXy, 2, {{"a.py", 2}}}}};
  auto kept = apply_baseline(fixture_files(), detected, baseline, kRoot);
  ASSERT_TRUE(kept);
  // xy's two copies in a.py equal the recorded count, so it has no active occurrence and is
  // dropped; kPq is unknown to the baseline and is kept.
  EXPECT_EQ(*kept, std::vector<DuplicateGroup>{kPq});
}

TEST(PrunePathCounts, LowersCountsAndDropsEmptiedPaths) {
  const BaselineGroup recorded{kXy, 2, {{"a.py", 3}, {"b.py", 1}, {"c.py", 2}}};
  const std::vector<BaselinePathCount> current = {{"a.py", 1}, {"c.py", 5}, {"d.py", 4}};
  const std::vector<BaselinePathCount> expected = {{"a.py", 1}, {"c.py", 2}};
  // Each path keeps the smaller of its recorded and current counts: a.py 3 against 1 gives 1, c.py
  // 2 against 5 gives 2; b.py, absent from current, is dropped, and d.py, never recorded, is not
  // added.
  EXPECT_EQ(prune_path_counts(recorded, current), expected);
}

}  // namespace
}  // namespace tawn::baseline
