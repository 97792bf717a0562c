/*
 * Tests how baseline groups are derived from prepared files and detected duplicate groups. A
 * DuplicateGroup is written as occurrences of {file index, start line, length}, then the counted
 * lines, then the occurrence length. The fingerprint hashes the counted lines and the normalized
 * text of the first occurrence, so it is the same wherever that text sits. Occurrence paths are
 * made relative to kRoot, counted per path and sorted. build_baseline_group rejects groups that do
 * not fit their files, and build_baseline sorts groups by fingerprint and refuses two that share
 * one.
 */
#include "baseline/group_fingerprint.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/prepared_fixture.h"

namespace tawn::baseline {
namespace {

using engine::DuplicateGroup;
using engine::PreparedFile;
using test::make_prepared;

// Paths in the fixtures are compared to this root only as text.
const std::filesystem::path kRoot = "/proj";

// The digest of "tawn-baseline-group-v1" 00, 00000002, 00000001 "x", 00000001 "y".
constexpr const char* kXyTwoLines =
    "sha256:b135ccec6e42da101fed89fd176b955e91e6ab897dca0b1954b10d33eca5e38a";
// The same lines with three counted lines.
constexpr const char* kXyThreeLines =
    "sha256:8c31b9ceb17e70eebe8adca980407b2a5406a5c798744f033ad43e835678b49f";

TEST(ComputeBaselineFingerprint, HashesCountedLinesAndTheFirstOccurrencesText) {
  const std::vector<PreparedFile> files = {make_prepared("/proj/a.py", {"x", "y", "x", "y"})};
  const DuplicateGroup group{{{0, 0, 2}, {0, 2, 2}}, 2, 2};
  auto fingerprint = compute_baseline_fingerprint(files, group);
  ASSERT_TRUE(fingerprint) << fingerprint.error().message;
  EXPECT_EQ(*fingerprint, kXyTwoLines);

  // The text is the same but the counted lines rise from 2 to 3, and that alone changes the
  // digest.
  const DuplicateGroup three{{{0, 0, 2}, {0, 2, 2}}, 3, 2};
  EXPECT_EQ(*compute_baseline_fingerprint(files, three), kXyThreeLines);
}

TEST(ComputeBaselineFingerprint, IndependentOfPlaceAndName) {
  const std::vector<PreparedFile> moved = {
      make_prepared("/proj/renamed/b.py", {"other", "z", "x", "y"}),
      make_prepared("/proj/c.py", {"x", "y"}),
  };
  EXPECT_EQ(*compute_baseline_fingerprint(moved, DuplicateGroup{{{0, 2, 2}, {1, 0, 2}}, 2, 2}),
            kXyTwoLines);
  const std::vector<PreparedFile> edited = {make_prepared("/proj/a.py", {"x", "y!"})};
  // Changing one character of the hashed text changes the digest.
  EXPECT_NE(*compute_baseline_fingerprint(edited, DuplicateGroup{{{0, 0, 2}}, 2, 2}), kXyTwoLines);
}

TEST(CountOccurrencePaths, CountsPerProjectRelativePathInPathOrder) {
  const std::vector<PreparedFile> files = {
      make_prepared("/proj/pkg/util.py", {"a", "b", "c", "a", "b", "c"}),
      make_prepared("/proj/pkg/mod.py", {"a", "b", "c"}),
      make_prepared("/proj/pkg-x.py", {"a", "b", "c"}),
  };
  const DuplicateGroup group{{{1, 0, 3}, {0, 0, 3}, {0, 3, 3}, {2, 0, 3}}, 3, 3};
  auto counts = count_occurrence_paths(files, group, kRoot);
  ASSERT_TRUE(counts) << counts.error().message;
  const std::vector<BaselinePathCount> expected = {
      {"pkg-x.py", 1}, {"pkg/mod.py", 1}, {"pkg/util.py", 2}};
  EXPECT_EQ(*counts, expected);
}

// GCC 12 for MinGW, at -O3, takes the vectors of this table's groups for uninitialised where
// it unwinds them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(BuildBaselineGroup, FailuresOfGroupsThatDoNotFitTheirFiles) {
  // Each file serves the case that names its index: a good file, one outside the root, one with a
  // parent component, the root itself, a non-UTF-8 name, and two with broken line ranges.
  std::vector<PreparedFile> files = {
      make_prepared("/proj/a.py", {"x", "y"}),
      make_prepared("/other/b.py", {"x", "y"}),
      make_prepared("/proj/../c.py", {"x", "y"}),
      make_prepared("/proj", {"x", "y"}),
      make_prepared("/proj/\xff.py", {"x", "y"}),
      make_prepared("/proj/bad.py", {"x", "y"}),
      make_prepared("/proj/\xc3\xa9.py", {"\xc3\xa9", "y"}),
  };
  // The second line's end now lies beyond the normalized text, so reading that line fails.
  files[5].lines[1].end = 99;  // past the normalized text
  // The two-byte first character is cut after its first byte, which is not a character boundary.
  files[6].lines[0].end = 1;   // inside the two bytes of the first character
#ifndef _WIN32
  // The invalid byte is shown escaped inside the quoted path.
  const std::string not_utf8 = "source path \"/proj/\\xFF.py\" is not valid UTF-8";
#else  // a Windows name is not UTF-8 when it holds an unpaired surrogate, shown as U+FFFD
  // On Windows the name is replaced by one holding an unpaired surrogate, which has no UTF-8 form.
  files[4].path = L"/proj/\xD800.py";
  const std::string not_utf8 = "source path \"/proj/\uFFFD.py\" is not valid UTF-8";
#endif
  const struct {
    const char* name;
    DuplicateGroup group;
    std::string message;
  } cases[] = {
      {"no occurrences", {{}, 2, 2}, "duplicate group has no occurrences"},
      {"unknown file", {{{7, 0, 2}}, 2, 2}, "duplicate group references unknown file id 7"},
      {"length differs from the group's",
       {{{0, 0, 1}}, 2, 2},
       "\"/proj/a.py\": duplicate occurrence start 0 with length 1 is outside normalized source "
       "lines"},
      {"past the last line",
       {{{0, 1, 2}}, 2, 2},
       "\"/proj/a.py\": duplicate occurrence start 1 with length 2 is outside normalized source "
       "lines"},
      {"empty occurrence",
       {{{0, 0, 0}}, 0, 0},
       "\"/proj/a.py\": duplicate occurrence start 0 with length 0 is outside normalized source "
       "lines"},
      {"line past the buffer",
       {{{5, 0, 2}}, 2, 2},
       "\"/proj/bad.py\": normalized line range 2..99 is outside the normalized source buffer"},
      {"line ending inside a character",
       {{{6, 0, 2}}, 2, 2},
       "\"/proj/\xc3\xa9.py\": normalized line range 0..1 is outside the normalized source buffer"},
      {"outside the root",
       {{{0, 0, 2}, {1, 0, 2}}, 2, 2},
       "source path \"/other/b.py\" is outside project root \"/proj\""},
      {"parent component",
       {{{2, 0, 2}}, 2, 2},
       "source path \"/proj/../c.py\" cannot be represented as a clean project-relative path"},
      {"the root itself",
       {{{3, 0, 2}}, 2, 2},
       "source path \"/proj\" cannot be represented as a clean project-relative path"},
      {"not UTF-8", {{{4, 0, 2}}, 2, 2}, not_utf8},
      {"the fingerprint is checked before any path",
       {{{5, 0, 2}, {1, 0, 2}}, 2, 2},
       "\"/proj/bad.py\": normalized line range 2..99 is outside the normalized source buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = build_baseline_group(files, c.group, kRoot);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, c.message);
  }
}
#pragma GCC diagnostic pop

TEST(BuildBaseline, CanonicalGroupsWithTheGivenSwitches) {
  const std::vector<PreparedFile> files = {
      make_prepared("/proj/b.py", {"x", "y", "p", "q"}),
      make_prepared("/proj/a.py", {"x", "y", "p", "q"}),
  };
  const std::vector<DuplicateGroup> groups = {
      {{{0, 0, 2}, {1, 0, 2}}, 2, 2},
      {{{0, 2, 2}, {1, 2, 2}}, 2, 2},
  };
  const BaselineNormalization normalization{true, false, true, false};
  auto baseline = build_baseline(files, groups, normalization, kRoot);
  ASSERT_TRUE(baseline) << baseline.error().message;
  EXPECT_EQ(baseline->version, 1);
  EXPECT_EQ(baseline->normalization, normalization);
  ASSERT_EQ(baseline->groups.size(), 2u);
  // The groups come out ordered by fingerprint, whatever order detection gave them in.
  EXPECT_LT(baseline->groups[0].fingerprint, baseline->groups[1].fingerprint);
  for (const BaselineGroup& group : baseline->groups) {
    const std::vector<BaselinePathCount> both = {{"a.py", 1}, {"b.py", 1}};
    EXPECT_EQ(group.occurrences, both);
    EXPECT_EQ(group.lines, 2u);
  }
  // A built baseline must render to JSON without error.
  EXPECT_TRUE(render_baseline_json(*baseline));

  // No detected groups yields a valid baseline with an empty group list.
  auto empty = build_baseline(files, {}, normalization, kRoot);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->groups.empty());
}

TEST(BuildBaseline, RefusesTwoGroupsWithOneFingerprint) {
  const std::vector<PreparedFile> files = {make_prepared("/proj/a.py", {"x", "y", "x", "y"})};
  // The two groups cover the same text "x", "y" with the same counted lines, so both hash to one
  // fingerprint.
  const std::vector<DuplicateGroup> groups = {{{{0, 0, 2}}, 2, 2}, {{{0, 2, 2}}, 2, 2}};
  auto baseline = build_baseline(files, groups, {}, kRoot);
  ASSERT_FALSE(baseline);
  EXPECT_EQ(
      baseline.error().message,
      std::string("multiple detected groups have the same baseline fingerprint ") + kXyTwoLines);
}

}  // namespace
}  // namespace tawn::baseline
