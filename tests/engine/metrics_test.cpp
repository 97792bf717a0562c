/*
 * Checks compute_metrics: line counts from each file's raw source, analyzed lines (those holding a
 * word character), duplicate lines with their percentage, and the validation of groups with its
 * codes and messages. A duplicate line is a word line covered by an occurrence other than its
 * group's reference, the occurrence with the smallest file and first line. Each line counts once
 * however many groups cover it. A randomized test compares the count with marking every line one
 * by one.
 */
#include "engine/metrics.h"

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/prepared_fixture.h"

namespace tawn::engine {
namespace {

using test::make_prepared;

// Both counts of the group get the same length.
DuplicateGroup group(std::uint32_t length, std::vector<Occurrence> occurrences) {
  return DuplicateGroup{std::move(occurrences), length, length};
}

// A file with only its source set and no normalized lines, which is enough for the source line
// count.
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
  // A last line without a line feed still counts, and a trailing line break adds no line; CRLF
  // ends a line like LF, and a final lone CR adds no extra line.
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
    // No groups, so only the counts taken from the files are checked.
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
    // Floating-point values are compared exactly, so the order of operations in the percentage is
    // part of what is tested.
    EXPECT_EQ(metrics->duplication_percent, c.percent);
  }
}

// Long occurrences of every length around the powers of two, short ones inside and across
// them, against marking every line of every occurrence but the reference of its group.
TEST(MetricsTest, DuplicateLinesAgreeWithMarkingEveryLine) {
  // Fixed seed, so a failing round repeats exactly.
  std::mt19937 random(33);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<PreparedFile> files;
    for (int f = 0; f < 3; ++f) {
      // Each file gets 300 to 699 lines, about one in six of them without a word character.
      std::vector<std::string> texts(300 + random() % 400);
      for (std::string& text : texts) {
        text = random() % 6 == 0 ? ")" : "x";
      }
      files.push_back(make_prepared("/p/x.py", texts));
    }
    std::vector<DuplicateGroup> groups;
    for (std::size_t g = 1 + random() % 12; g-- > 0;) {
      // Lengths near 1, 2, 4, ... 512, each one off the power as often as on it.
      const std::uint32_t power = 1U << (random() % 10);
      const auto length =
          static_cast<std::uint32_t>(std::max<std::uint64_t>(1, power + random() % 3 - 1));
      std::vector<Occurrence> occurrences;
      for (std::size_t o = 2 + random() % 3; o-- > 0;) {
        const auto file = static_cast<std::uint32_t>(random() % files.size());
        const auto size = static_cast<std::uint32_t>(files[file].lines.size());
        // Lengths reach 513, so an occurrence longer than the chosen file is skipped.
        if (length > size) {
          continue;
        }
        const Occurrence occurrence{
            file, static_cast<std::uint32_t>(random() % (size - length + 1)), length};
        // Repeated occurrences are dropped because compute_metrics rejects them, as InvalidGroups
        // shows.
        if (std::find(occurrences.begin(), occurrences.end(), occurrence) == occurrences.end()) {
          occurrences.push_back(occurrence);
        }
      }
      // A group left empty is dropped for the same reason; a group with a single occurrence stays
      // and adds no lines, since that occurrence is its own reference.
      if (!occurrences.empty()) {
        groups.push_back(group(length, std::move(occurrences)));
      }
    }
    std::vector<std::vector<bool>> marked;
    for (const PreparedFile& file : files) {
      marked.emplace_back(file.lines.size(), false);
    }
    for (const DuplicateGroup& g : groups) {
      // The reference is the occurrence with the smallest (file, first line), wherever it sits in
      // the list.
      const Occurrence reference = *std::min_element(
          g.occurrences.begin(), g.occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
            return std::tie(a.file, a.first_line) < std::tie(b.file, b.first_line);
          });
      for (const Occurrence& o : g.occurrences) {
        // The loop condition skips the reference entirely; every other occurrence marks all its
        // lines, overlaps included.
        for (std::uint32_t line = o.first_line; !(o == reference) && line < o.first_line + o.length;
             ++line) {
          marked[o.file][line] = true;
        }
      }
    }
    std::uint64_t expected = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
      for (std::size_t line = 0; line < files[f].lines.size(); ++line) {
        // Only marked lines that hold a word character count.
        expected += marked[f][line] && files[f].lines[line].has_word ? 1 : 0;
      }
    }
    const auto metrics = compute_metrics(files, groups);
    ASSERT_TRUE(metrics) << metrics.error().message;
    EXPECT_EQ(metrics->duplicate_lines, expected);
  }
}

TEST(MetricsTest, InvalidGroups) {
  struct Case {
    const char* name;
    std::vector<DuplicateGroup> groups;
    MetricsError code;
    std::string message;
  };
  // A valid group placed first, so the failing group sits at index 1 and the message names that
  // index.
  const DuplicateGroup fine = group(2, {{0, 0, 2}, {1, 0, 2}});
  // Shown here: a length mismatch is reported before an unknown file, and an unknown file before a
  // bad range. A range end is computed without wrapping at 32 bits. A zero length makes a range
  // invalid even when the group declares zero.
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
