/*
 * Checks how --focus values become project-relative targets and how those targets narrow duplicate
 * groups. resolve_focus_path turns one value into a target relative to the root, or returns an
 * InvalidPath error. resolve_focus_targets resolves a whole list, requires each target to cover
 * some input, and returns the targets sorted without repeats. select_focus_files and
 * apply_focus_filter then pick the corpus files below the targets and keep each group that has an
 * occurrence in one of them. Every case uses the root /proj, which the tests never create on disk.
 */
#include "config/focus.h"

#include <gtest/gtest.h>

#include "util/path_components.h"

namespace tawn::config {
namespace {

namespace fs = std::filesystem;

// Expected targets are written relative to this root, and error messages quote it.
const fs::path kRoot = "/proj";

TEST(FocusTest, ResolvesValuesAgainstTheProjectRoot) {
  struct Case {
    const char* value;
    const char* expected;  // target, or the whole error message
    bool ok;
  };
  // Trailing slashes and "./" collapse, so "src", "./src" and "src/" all give "src". A value that
  // names the root itself, such as "." or "/proj", becomes an empty relative path and is refused.
  // A value that leaves the root, through ".." or by being absolute elsewhere, is refused, and the
  // message quotes the joined path.
  const Case cases[] = {
      {"src", "src", true},
      {"./src", "src", true},
      {"src/", "src", true},
      {"pkg/sub/mod.py", "pkg/sub/mod.py", true},
      {"/proj/pkg", "pkg", true},
      {".", "invalid --focus path .: invalid serialized project-relative path \"\"", false},
      {"/proj", "invalid --focus path /proj: invalid serialized project-relative path \"\"", false},
#ifdef _WIN32
      // The value is joined onto the root with the system's separator, shown doubled.
      {"../other",
       "invalid --focus path ../other: path \"/proj\\\\../other\" is not a canonical "
       "project-relative path",
       false},
#else
      {"../other",
       "invalid --focus path ../other: path \"/proj/../other\" is not a canonical "
       "project-relative path",
       false},
#endif
      {"/elsewhere/x.py",
       "invalid --focus path /elsewhere/x.py: path \"/elsewhere/x.py\" is outside project root "
       "\"/proj\"",
       false},
#ifndef _WIN32  // names are UTF-16 on Windows, never bytes that are not UTF-8
      {"bad\xFFname",
       "invalid --focus path bad\xFFname: path \"/proj/bad\\xFFname\" is not valid UTF-8",
       false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto target = resolve_focus_path(c.value, kRoot);
    // The ASSERT stops a case before it dereferences the value or reads error() from the wrong
    // alternative.
    ASSERT_EQ(static_cast<bool>(target), c.ok);
    if (c.ok) {
      EXPECT_EQ(*target, c.expected);
    } else {
      EXPECT_EQ(target.error().code, FocusErrorCode::InvalidPath);
      EXPECT_EQ(target.error().message, c.expected);
    }
  }
}

TEST(FocusTest, TargetsAreSortedDeduplicatedAndMustMatchAnInput) {
  // "/outside/c.py" lies outside the root, so no target can cover it. "pkg.py" and "pkg2/a.py"
  // share the characters "pkg" with "pkg/sub/m.py" but are not below a pkg component.
  const std::vector<fs::path> inputs = {"/proj/a/x.py",
                                        "/proj/b.py",
                                        "/proj/pkg/sub/m.py",
                                        "/proj/pkg2/a.py",
                                        "/proj/pkg.py",
                                        "/outside/c.py"};
  struct Case {
    const char* name;
    std::vector<fs::path> values;
    std::vector<std::string> targets;
    const char* error;  // nullptr when it succeeds
  };
  // Targets come back in byte order with repeats merged, so "pkg" and "pkg/" count once. "pk"
  // fails because matching goes by whole components. Among several unmatched values the error
  // names the smallest, "yy" before "zz". An invalid value is reported even after "zz", which
  // would fail to match, so every value is resolved before any is matched.
  const Case cases[] = {
      {"no values: nothing checked", {}, {}, nullptr},
      {"sorted, one per spelling", {"pkg", "./a", "pkg/", "b.py"}, {"a", "b.py", "pkg"}, nullptr},
      {"a prefix sorts first", {"pkg/sub", "pkg"}, {"pkg", "pkg/sub"}, nullptr},
      {"component prefix only", {"pk"}, {}, "--focus does not match any Python source: pk"},
      {"smallest unmatched target named",
       {"zz", "b.py", "yy"},
       {},
       "--focus does not match any Python source: yy"},
      {"case matters", {"B.py"}, {}, "--focus does not match any Python source: B.py"},
#ifdef _WIN32
      {"invalid value reported before matching",
       {"zz", "../x"},
       {},
       "invalid --focus path ../x: path \"/proj\\\\../x\" is not a canonical project-relative "
       "path"},
#else
      {"invalid value reported before matching",
       {"zz", "../x"},
       {},
       "invalid --focus path ../x: path \"/proj/../x\" is not a canonical project-relative path"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto targets = resolve_focus_targets(c.values, inputs, kRoot);
    if (c.error == nullptr) {
      // The message is streamed so that an unexpected failure shows its reason.
      ASSERT_TRUE(targets) << targets.error().message;
      EXPECT_EQ(*targets, c.targets);
    } else {
      ASSERT_FALSE(targets);
      EXPECT_EQ(targets.error().message, c.error);
    }
  }
}

// A value beyond ASCII is shown in UTF-8 as given, not in a code page of the system.
TEST(FocusTest, MessagesShowTheValueInUtf8) {
  // The value leaves the root and is refused, and the message must start with the value's UTF-8
  // bytes unchanged.
  const auto target = resolve_focus_path(util::path_from_text("../caf\xC3\xA9"), kRoot);
  ASSERT_FALSE(target);
  EXPECT_TRUE(target.error().message.starts_with("invalid --focus path ../caf\xC3\xA9: "))
      << target.error().message;
}

TEST(FocusTest, PkgDoesNotCoverSiblingsWithTheSamePrefix) {
  const std::vector<fs::path> inputs = {"/proj/pkg2/a.py", "/proj/pkg.py"};
  const std::vector<fs::path> values = {"pkg"};
  // Neither input lies under a pkg component, so the single value covers nothing and fails with
  // NoMatch rather than InvalidPath.
  const auto targets = resolve_focus_targets(values, inputs, kRoot);
  ASSERT_FALSE(targets);
  EXPECT_EQ(targets.error().code, FocusErrorCode::NoMatch);
  EXPECT_EQ(targets.error().message, "--focus does not match any Python source: pkg");
}

// Only the path is set; every other field of the file keeps its default.
engine::PreparedFile file_at(const char* path) {
  engine::PreparedFile file;
  file.path = path;
  return file;
}

// Adds one occurrence per listed file index, each {index, 0, 4}, so a repeated index, as in {1,
// 1}, puts two occurrences in the same file; counted_lines and length are fixed so groups differ
// only by their occurrences.
engine::DuplicateGroup group_in(std::vector<std::uint32_t> files) {
  engine::DuplicateGroup group;
  for (const std::uint32_t f : files) {
    group.occurrences.push_back({f, 0, 4});
  }
  group.counted_lines = 4;
  group.length = 4;
  return group;
}

TEST(FocusTest, FilterKeepsWholeGroupsTouchingFocusedFiles) {
  engine::Corpus corpus;
  corpus.files = {file_at("/proj/lib/b.py"),
                  file_at("/proj/pkg/a.py"),
                  file_at("/proj/pkg2/c.py"),
                  file_at("/other/pkg/d.py")};
  const std::vector<engine::DuplicateGroup> groups = {
      group_in({0, 1}), group_in({0, 2}), group_in({2, 3}), group_in({1, 1})};
  const std::vector<std::string> targets = {"pkg"};

  EXPECT_EQ(select_focus_files(corpus.files, targets, kRoot), FocusFileSet({1}));
  // A group with any occurrence in a selected file is kept whole, and the kept groups stay in
  // their original order.
  const auto kept = apply_focus_filter(targets, corpus, groups, kRoot);
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(kept[0], groups[0]);  // both occurrences, including lib/b.py
  EXPECT_EQ(kept[1], groups[3]);

  // An empty target list applies no filter and returns every group unchanged.
  EXPECT_EQ(apply_focus_filter({}, corpus, groups, kRoot), groups);
  const std::vector<std::string> unmatched = {"lib/x.py"};
  // A target that selects no corpus file drops every group instead of keeping them all.
  EXPECT_TRUE(apply_focus_filter(unmatched, corpus, groups, kRoot).empty());
}

}  // namespace
}  // namespace tawn::config
