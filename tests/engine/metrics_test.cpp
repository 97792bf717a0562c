#include "engine/metrics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/prepared_fixture.h"

namespace tawn::engine {
namespace {

using test::make_prepared;

DuplicateGroup group(std::uint32_t length, std::vector<Occurrence> occurrences) {
  return DuplicateGroup{std::move(occurrences), length, length};
}

PreparedFile with_source(std::string source) {
  PreparedFile file;
  file.source = std::move(source);
  return file;
}

TEST(MetricsTest, SourceLines) {
  struct Case {
    const char* source;
    std::uint64_t lines;
  };
  const Case cases[] = {
      {"", 0},
      {"\n", 1},
      {"a\nb", 2},
      {"a\nb\n", 2},
      {"a\r\nb\r", 2},
      {"\n\n\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::vector<PreparedFile> files = {with_source(c.source)};
    const auto metrics = compute_metrics(files, {});
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->source_lines, c.lines);
    EXPECT_EQ(metrics->files, 1U);
  }
}

TEST(MetricsTest, DuplicateLinesAndPercent) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> files;
    std::vector<DuplicateGroup> groups;
    std::uint64_t analyzed;
    std::uint64_t duplicate;
    double percent;
  };
  const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  const std::vector<Case> cases = {
      {"no files", {}, {}, 0, 0, 0.0},
      {"no word lines", {{")", "]"}}, {}, 0, 0, 0.0},
      {"first occurrence never counts",
       {five, five},
       {group(3, {{0, 0, 3}, {1, 2, 3}})},
       10,
       3,
       30.0},
      {"reference is the smallest occurrence, not the first listed",
       {five, five},
       {group(2, {{1, 0, 2}, {0, 3, 2}})},
       10,
       2,
       20.0},
      {"lines covered by two groups count once",
       {five, five},
       {group(3, {{0, 0, 3}, {1, 0, 3}}), group(2, {{0, 3, 2}, {1, 1, 2}})},
       10,
       3,
       30.0},
      {"occurrences inside, at the end of and past a longer one",
       {five, five},
       {group(3, {{0, 0, 3}, {1, 0, 3}}),
        group(1, {{0, 4, 1}, {1, 1, 1}}),
        group(2, {{0, 3, 2}, {1, 2, 2}}),
        group(1, {{0, 0, 1}, {1, 3, 1}})},
       10,
       4,
       40.0},
      {"lines without a word character do not count",
       {{"a", ")", "b"}, {"a", ")", "b"}},
       {group(3, {{0, 0, 3}, {1, 0, 3}})},
       4,
       2,
       50.0},
      {"division before multiplication",
       {{"a", "b", "c"}},
       {group(1, {{0, 0, 1}, {0, 2, 1}})},
       3,
       1,
       33.33333333333333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PreparedFile> files;
    for (const auto& texts : c.files) {
      files.push_back(make_prepared("/p/x.py", texts));
    }
    const auto metrics = compute_metrics(files, c.groups);
    ASSERT_TRUE(metrics) << metrics.error().message;
    EXPECT_EQ(metrics->analyzed_lines, c.analyzed);
    EXPECT_EQ(metrics->duplicate_lines, c.duplicate);
    EXPECT_EQ(metrics->duplicate_groups, c.groups.size());
    EXPECT_EQ(metrics->duplication_percent, c.percent);
  }
}

TEST(MetricsTest, InvalidGroups) {
  struct Case {
    const char* name;
    std::vector<DuplicateGroup> groups;
    MetricsError code;
    std::string message;
  };
  const DuplicateGroup fine = group(2, {{0, 0, 2}, {1, 0, 2}});
  const std::vector<Case> cases = {
      {"no occurrences",
       {fine, group(2, {})},
       MetricsError::GroupWithoutOccurrences,
       "duplicate group 1 has no occurrences"},
      {"occurrence listed twice",
       {group(2, {{1, 1, 2}, {0, 0, 2}, {1, 1, 2}})},
       MetricsError::DuplicateOccurrence,
       "duplicate group 0 contains duplicate occurrence in file 1 at normalized line 1"},
      {"unknown file",
       {group(2, {{0, 0, 2}, {7, 0, 2}})},
       MetricsError::OccurrenceFileOutOfRange,
       "duplicate group 0 occurrence references unknown file 7"},
      {"range past the file",
       {group(2, {{0, 0, 2}, {2, 2, 2}})},
       MetricsError::OccurrenceInvalidRange,
       "duplicate group 0 occurrence in file 2 has invalid normalized range 2..4"},
      {"length mismatch is checked before the file",
       {group(2, {{9, 0, 3}, {0, 0, 2}})},
       MetricsError::OccurrenceLengthMismatch,
       "duplicate group 0 declares length 2, but an occurrence declares length 3"},
      {"range end does not wrap",
       {group(2, {{0, 0, 2}, {0, 4294967295U, 2}})},
       MetricsError::OccurrenceInvalidRange,
       "duplicate group 0 occurrence in file 0 has invalid normalized range "
       "4294967295..4294967297"},
      {"zero length, zero-length occurrence",
       {group(0, {{0, 0, 0}, {1, 0, 0}})},
       MetricsError::OccurrenceInvalidRange,
       "duplicate group 0 occurrence in file 0 has invalid normalized range 0..0"},
      {"zero length, first occurrence longer",
       {group(0, {{0, 0, 2}, {1, 0, 0}})},
       MetricsError::OccurrenceLengthMismatch,
       "duplicate group 0 declares length 0, but an occurrence declares length 2"},
      {"zero length, unknown file",
       {group(0, {{5, 0, 0}, {1, 0, 0}})},
       MetricsError::OccurrenceFileOutOfRange,
       "duplicate group 0 occurrence references unknown file 5"},
  };
  std::vector<PreparedFile> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(make_prepared("/p/x.py", {"a", "b", "c"}));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto metrics = compute_metrics(files, c.groups);
    ASSERT_FALSE(metrics);
    EXPECT_EQ(metrics.error().code, c.code);
    EXPECT_EQ(format_metrics_error(metrics.error()), c.message);
  }
}

}  // namespace
}  // namespace tawn::engine
