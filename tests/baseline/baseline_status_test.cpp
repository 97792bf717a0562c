/*
 * Tests the text and JSON renderers of a baseline status. kStatus holds two groups, each with its
 * fingerprint, counted lines, per-path counts and group summary, plus overall totals. The text
 * form prints the totals first, then a blank line and an indented path list for each group. The
 * JSON form nests the same data with two-space indentation and no trailing newline. Paths with
 * spaces or non-ASCII letters come out unescaped in both forms.
 */
#include "baseline/baseline_status.h"

#include <string>

#include <gtest/gtest.h>

namespace tawn::baseline {
namespace {

// Each fingerprint is "sha256:" plus 64 repeated characters; the renderers print it as given.
const std::string kA = "sha256:" + std::string(64, 'a');
const std::string kB = "sha256:" + std::string(64, 'b');

// Fields are version, then groups as {fingerprint, lines, per-path {path, accepted, active,
// stale}, group summary}, then the overall {accepted, active, stale}.
const BaselineStatus kStatus{
    1,
    {
        {kA, 1, {{"src/a b.py", 2, 0, 0}, {"src/ü.py", 0, 1, 0}}, {2, 1, 0}},
        {kB, 12, {{"c.py", 0, 0, 3}}, {0, 0, 3}},
    },
    {2, 1, 3}};

TEST(RenderBaselineStatusText, TotalsThenEachGroupAndPath) {
  // The line count is always followed by "lines", even for a count of 1.
  EXPECT_EQ(render_baseline_status_text(kStatus),
            "Baseline status\n"
            "Accepted occurrences: 2\n"
            "Active occurrences: 1\n"
            "Stale occurrences: 3\n"
            "\n" +
                kA +
                " (1 lines)\n"
                "  src/a b.py: accepted 2, active 0, stale 0\n"
                "  src/ü.py: accepted 0, active 1, stale 0\n"
                "\n" +
                kB +
                " (12 lines)\n"
                "  c.py: accepted 0, active 0, stale 3\n");
}

TEST(RenderBaselineStatusText, NoGroupsIsTheTotalsOnly) {
  // With no groups, the blank line and the group sections are left out entirely.
  EXPECT_EQ(render_baseline_status_text(BaselineStatus{}),
            "Baseline status\nAccepted occurrences: 0\nActive occurrences: 0\n"
            "Stale occurrences: 0\n");
}

TEST(RenderBaselineStatusJson, WholeDocument) {
  // The JSON renderer returns a Result, so a failure can be reported instead of text.
  auto json = render_baseline_status_json(kStatus);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            R"({
  "schema_version": 1,
  "groups": [
    {
      "fingerprint": ")" +
                kA + R"(",
      "lines": 1,
      "paths": [
        {
          "path": "src/a b.py",
          "accepted": 2,
          "active": 0,
          "stale": 0
        },
        {
          "path": "src/ü.py",
          "accepted": 0,
          "active": 1,
          "stale": 0
        }
      ],
      "summary": {
        "accepted": 2,
        "active": 1,
        "stale": 0
      }
    },
    {
      "fingerprint": ")" +
                kB + R"(",
      "lines": 12,
      "paths": [
        {
          "path": "c.py",
          "accepted": 0,
          "active": 0,
          "stale": 3
        }
      ],
      "summary": {
        "accepted": 0,
        "active": 0,
        "stale": 3
      }
    }
  ],
  "summary": {
    "accepted": 2,
    "active": 1,
    "stale": 3
  }
})");
}

TEST(RenderBaselineStatusJson, NoGroups) {
  auto json = render_baseline_status_json(BaselineStatus{});
  ASSERT_TRUE(json);
  // An empty group list is written as "[]" on the "groups" line.
  EXPECT_EQ(*json,
            "{\n  \"schema_version\": 1,\n  \"groups\": [],\n  \"summary\": {\n"
            "    \"accepted\": 0,\n    \"active\": 0,\n    \"stale\": 0\n  }\n}");
}

}  // namespace
}  // namespace tawn::baseline
