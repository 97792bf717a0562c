#include "config/gitignore.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tawn::config {
namespace {

TEST(Gitignore, Matching) {
  struct Case {
    const char* patterns;  // one gitignore text
    const char* path;
    bool is_dir;
    IgnoreMatch expected;
  };
  using M = IgnoreMatch;
  const Case cases[] = {
      // Names without "/" match at any depth; with "/" they are anchored.
      {"*.py", "a/b/c.py", false, M::Ignore},
      {"b", "a/b/c.py", false, M::None},
      {"a/b", "a/b", false, M::Ignore},
      {"a/b", "x/a/b", false, M::None},
      {"/b", "b", false, M::Ignore},
      {"/b", "a/b", false, M::None},
      {"a/*.py", "a/x.py", false, M::Ignore},
      {"a/*.py", "a/b/x.py", false, M::None},
      // Directory-only patterns.
      {"build/", "build", true, M::Ignore},
      {"build/", "build", false, M::None},
      {"build/", "src/build", true, M::Ignore},
      {"a/build/", "a/build", true, M::Ignore},
      // "**" as a whole component.
      {"**/foo", "foo", false, M::Ignore},
      {"**/foo", "a/b/foo", false, M::Ignore},
      {"foo/**", "foo/a/b", false, M::Ignore},
      {"foo/**", "foo", true, M::None},
      {"a/**/b", "a/b", false, M::Ignore},
      {"a/**/b", "a/x/y/b", false, M::Ignore},
      {"a/**/b", "a/xb", false, M::None},
      {"a**b", "a/x/b", false, M::None},      // not a whole component: a plain "*"
      {"x/a**", "x/ab/c", false, M::Ignore},  // after the literal head it counts as whole
      {"**", "any/thing", false, M::Ignore},
      // "*", "?" and classes never match "/".
      {"a*c", "a/c", false, M::None},
      {"a?c", "abc", false, M::Ignore},
      {"x/a?c", "x/a/c", false, M::None},
      {"[ab].py", "b.py", false, M::Ignore},
      {"[!ab].py", "b.py", false, M::None},
      {"[^ab].py", "c.py", false, M::Ignore},
      {"[a-c]x", "bx", false, M::Ignore},
      {"[a-c]x", "dx", false, M::None},
      {"[]]x", "]x", false, M::Ignore},
      {"[[:digit:]]x", "7x", false, M::Ignore},
      {"[[:digit:]]x", "ax", false, M::None},
      {"[a-]x", "-x", false, M::Ignore},
      {"a[b", "a[b", false, M::None},    // an unclosed class makes git give up on the pattern
      {"[z-a]", "z", false, M::Ignore},  // a reversed range holds its first character
      {"[z-a]", "b", false, M::None},
      // Negation: the last matching line wins.
      {"*.py\n!keep.py", "keep.py", false, M::Whitelist},
      {"!keep.py\n*.py", "keep.py", false, M::Ignore},
      // Escapes, comments and trailing spaces.
      {"\\!x", "!x", false, M::Ignore},
      {"\\#x", "#x", false, M::Ignore},
      {"#x", "#x", false, M::None},
      {"a\\*", "a*", false, M::Ignore},
      {"a\\*", "ab", false, M::None},
      {"x  ", "x", false, M::Ignore},
      {"x\\ ", "x ", false, M::Ignore},
      {"x\\ ", "x", false, M::None},
      {"x\t", "x", false, M::None},  // only spaces are trimmed
      {"x\r\n", "x", false, M::Ignore},
      {"\xEF\xBB\xBFx", "x", false, M::Ignore},
      // Case-sensitive.
      {"*.PY", "a.py", false, M::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " ~ " + c.path);
    Gitignore rules;
    ASSERT_TRUE(rules.add_text(c.patterns));
    EXPECT_EQ(rules.matched(c.path, c.is_dir), c.expected);
  }
}

std::string repeated(std::string_view part, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += part;
  }
  return text;
}

// Each "**/" tries every later position of the path; nested ones once made the answer take
// exponentially long, so a hostile ignore file could stall discovery.
TEST(Gitignore, NestedDoubleStars) {
  struct Case {
    std::string pattern;
    std::string path;
    IgnoreMatch expected;
  };
  using M = IgnoreMatch;
  const Case cases[] = {
      {"a" + repeated("/**", 40) + "/b", "a" + repeated("/x", 80) + "/c", M::None},
      {"a" + repeated("/**", 40) + "/b", "a" + repeated("/x", 80) + "/b", M::Ignore},
      {repeated("**/a*/", 20) + "b", repeated("a/", 80) + "c", M::None},
      {repeated("**/a*/", 20) + "b", repeated("a/", 80) + "b", M::Ignore},
      {repeated("**/a*/", 20) + "b", repeated("a/", 19) + "b", M::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " ~ " + c.path);
    Gitignore rules;
    ASSERT_TRUE(rules.add_line(c.pattern));
    EXPECT_EQ(rules.matched(c.path, false), c.expected);
    EXPECT_EQ(wildmatch_path(c.pattern, c.path), c.expected == M::Ignore);
  }
}

TEST(Gitignore, PathOrAnyParent) {
  Gitignore rules;
  ASSERT_TRUE(rules.add_text("build/\n!build/keep.py\nlogs\n"));
  EXPECT_EQ(rules.matched_path_or_any_parents("build/x/y.py", false), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.matched_path_or_any_parents("build/keep.py", false), IgnoreMatch::Whitelist);
  EXPECT_EQ(rules.matched_path_or_any_parents("src/logs/a.py", false), IgnoreMatch::Ignore);
  EXPECT_EQ(rules.matched_path_or_any_parents("src/a.py", false), IgnoreMatch::None);
}

TEST(Gitignore, RefusedPatterns) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"foo\\", "error parsing glob 'foo\\': dangling '\\'"},
      {"[z-a]", "error parsing glob '[z-a]': invalid range; 'z' > 'a'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Gitignore rules(PatternSource::ExcludeSetting);
    auto added = rules.add_line(c.line);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, c.message);
  }
  Gitignore rules;
  auto added = rules.add_text("ok\n\nfoo\\\n");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "line 3: error parsing glob 'foo\\': dangling '\\'");
  // Literal brackets and braces are fine.
  EXPECT_TRUE(rules.add_line("{a,b}"));
  EXPECT_TRUE(rules.add_line("a[b"));
  EXPECT_TRUE(rules.add_line("x\\\\"));
}

}  // namespace
}  // namespace tawn::config
