/*
 * Tests the Gitignore matcher in its two readings. The default reading follows git's ignore files.
 * PatternSource::ExcludeSetting adds brace alternation, treats an unmatched "[" as itself, and
 * refuses some globs git accepts. Each case loads text with add_text, one pattern per line with
 * line numbers in errors, or a single pattern with add_line. It then asks matched or
 * matched_path_or_any_parents about a path relative to the rules, saying whether that path is a
 * directory. Randomized tests compare the readings on generated globs, and the nested "**" cases
 * also check wildmatch_path directly.
 */
#include "config/gitignore.h"

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "config/wildmatch.h"
#include "support/expected_texts.h"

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
    // Each case loads its text into fresh rules, and add_text must accept all of these texts;
    // refusals are tested separately.
    ASSERT_TRUE(rules.add_text(c.patterns));
    EXPECT_EQ(rules.matched(c.path, c.is_dir), c.expected);
  }
}

// Returns count copies of part joined together; a count of zero gives an empty string.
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
  // The first pair, like the next two cases, differ only in the final name, so each match has to
  // run to the end. The last case has nineteen "a" directories against the pattern's twenty "a*"
  // parts, so it must fail.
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
    // Every pattern here contains "/", so Gitignore anchors it, and its answer must equal a
    // whole-path wildmatch of the same text.
    EXPECT_EQ(wildmatch_path(c.pattern, c.path), c.expected == M::Ignore);
  }
}

TEST(Gitignore, PathOrAnyParent) {
  Gitignore rules;
  // "!build/keep.py" comes after "build/", so asking about that file directly gives Whitelist even
  // though its parent is ignored. "logs" has no "/", so it matches the directory at any depth and
  // ignores src/logs/a.py through its parent.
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
  // The exclude reading refuses both of these. The default reading below still refuses the
  // dangling backslash, but the Matching cases show that it accepts a reversed range.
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
  // An escaped backslash is a complete escape, not a dangling one, and the earlier failed add_text
  // left the rules usable for more lines.
  EXPECT_TRUE(rules.add_line("x\\\\"));
}

// Configured exclude patterns: git's reading plus alternation and an unmatched "[" as itself.
TEST(Gitignore, ExcludeDialectMatching) {
  struct Case {
    const char* patterns;  // one line each
    const char* path;
    bool is_dir;
    IgnoreMatch expected;
  };
  using M = IgnoreMatch;
  const Case cases[] = {
      {"{alt1,alt2}", "alt2", false, M::Ignore},
      {"{alt1,alt2}", "pkg/alt1", false, M::Ignore},  // no "/": the name at any depth
      {"{alt1,alt2}", "alt3", false, M::None},
      {"{a,b}.py", "b.py", false, M::Ignore},
      {"{a,b}.py", "ab.py", false, M::None},
      {"{*.pyc,*.pyo}", "x.pyo", false, M::Ignore},
      {"{,x}a.py", "a.py", false, M::Ignore},
      {"{,x}a.py", "xa.py", false, M::Ignore},
      {"{a,b}*", "bcd", false, M::Ignore},
      {"{a,b}*", "c", false, M::None},
      {"[[:digit:]]{x,y}", "7y", false, M::Ignore},
      {"{a\\,b,c}", "a,b", false, M::Ignore},  // an escaped comma is part of the alternative
      {"a,b", "a,b", false, M::Ignore},        // outside a group a comma is ordinary
      {"a\\{b", "a{b", false, M::Ignore},
      {"[{]x[}]", "{x}", false, M::Ignore},
      {"{a,b}/c", "a/c", false, M::Ignore},  // anchored: relative to the root only
      {"{a,b}/c", "z/a/c", false, M::None},
      {"src/{gen,build}/", "src/build", true, M::Ignore},
      {"src/{gen,build}/", "src/build", false, M::None},
      {"src/{gen,build}/", "src/lib", true, M::None},
      {"**/{a,b}.py", "d/e/a.py", false, M::Ignore},
      {"**/{a,b}.py", "a.py", false, M::Ignore},
      {"x/{**/a,b}", "x/a", false, M::Ignore},
      {"x/{**/a,b}", "x/y/z/a", false, M::Ignore},
      {"x/{**/a,b}", "x/b", false, M::Ignore},
      {"x/{**/a,b}", "x/y/b", false, M::None},
      {"x/{**,b}", "x/q/r", false, M::Ignore},
      {"{a*,b}/*.py", "a1/m.py", false, M::Ignore},
      {"{a*,b}/*.py", "a1/s/m.py", false, M::None},  // "*" never matches "/"
      {"*.py\n!{a,b}.py", "a.py", false, M::Whitelist},
      // An unmatched "[" is an ordinary character, inside a group too.
      {"a[b.py", "a[b.py", false, M::Ignore},
      {"a[b.py", "ab.py", false, M::None},
      {"{a[b,c}", "a[b", false, M::Ignore},
      {"[", "[", false, M::Ignore},
      {"x[a-", "x[a-", false, M::Ignore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " ~ " + c.path);
    Gitignore rules(PatternSource::ExcludeSetting);
    ASSERT_TRUE(rules.add_text(c.patterns));
    EXPECT_EQ(rules.matched(c.path, c.is_dir), c.expected);
  }
}

TEST(Gitignore, ExcludeDialectRefusals) {
  // The expected reasons are named texts from the support header, so the wording is written in one
  // place.
  const std::string unclosed = testing::kUnclosedAlternateGroup;
  const std::string unopened = testing::kUnopenedAlternateGroup;
  const std::string nested = testing::kNestedAlternateGroups;
  const std::string recursion = testing::kRecursionNotAComponent;
  struct Case {
    const char* line;
    std::string reason;  // empty: accepted
  };
  // In the exclude reading, a "**" joined to anything else in the same component is refused, in a
  // group or not, even when the joined part is an escape, a class or "?". Escaped stars and the
  // bracketed "[**]" are not recursion and pass. A "}" inside brackets does not close a group, so
  // "{a[}]" stays unclosed.
  const Case cases[] = {
      {"{a", unclosed},
      {"a{b", unclosed},
      {"{a,b", unclosed},
      {"{a[}]", unclosed},  // the "}" sits in a bracket expression
      {"a}b", unopened},
      {"}", unopened},
      {"{a,b}}", unopened},
      {"{a,{b}}", nested},
      {"a**b", recursion},
      {"a**", recursion},
      {"**a", recursion},
      {"a/**b", recursion},
      {"a/b**/c", recursion},
      {"{a**,b}", recursion},
      {"x{**,b}", recursion},
      {"{b,**}x", recursion},
      {"!a**b/", recursion},
      {"\\a**", recursion},
      {"[a]**", recursion},
      {"?**", recursion},
      {"{a,[z-a]}", "invalid range; 'z' > 'a'"},
      {"{a\\", "dangling '\\'"},
      {"**", ""},
      {"**/a", ""},
      {"a/**", ""},
      {"a/**/b", ""},
      {"/**/b", ""},
      {"{**/a,b}", ""},
      {"x/{**,b}/y", ""},
      {"\\*\\*a", ""},
      {"[**]a", ""},
      {"a[b", ""},
      {"{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Gitignore rules(PatternSource::ExcludeSetting);
    auto added = rules.add_line(c.line);
    // An empty reason marks a line that must be accepted, and its error is streamed only if it is
    // refused.
    if (c.reason.empty()) {
      EXPECT_TRUE(added) << added.error().message;
      continue;
    }
    ASSERT_FALSE(added);
    // Each refusal message quotes the glob and then gives the reason.
    EXPECT_EQ(added.error().message,
              "error parsing glob '" + std::string(c.line) + "': " + c.reason);
    // Ignore files keep git's reading: none of these is refused there.
    if (c.reason.find("range") == std::string::npos &&
        c.reason.find("dangling") == std::string::npos) {
      Gitignore ignore_file;
      EXPECT_TRUE(ignore_file.add_line(c.line));
    }
  }
}

// Globs without a group mean in an exclude pattern what they mean to git, and wrapping one in a
// one-alternative group (run by the alternation matcher) changes nothing.
TEST(Gitignore, ExcludeDialectAgreesWithGitAndWithItsGroupedForm) {
  const char* const pieces[] = {"a", "b", "/", "*", "?", "[ab]", "[!a]", "**", "x"};
  const char* const names[] = {"a", "b", "ab", "ba", "x", "xa", "abx"};
  std::mt19937 rng(7);
  auto pick = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  int compared = 0;
  // Each of the 3000 rounds joins one to five pieces from a small set. Globs that begin or end
  // with "/" or contain "//" are skipped.
  for (int round = 0; round < 3000; ++round) {
    std::string glob;
    const std::size_t length = 1 + pick(5);
    for (std::size_t i = 0; i < length; ++i) {
      glob += pieces[pick(std::size(pieces))];
    }
    if (glob.front() == '/' || glob.back() == '/' || glob.find("//") != std::string::npos) {
      continue;
    }
    Gitignore exclude(PatternSource::ExcludeSetting);
    // Globs the exclude reading refuses, such as "a**", are skipped. The ASSERTs then require the
    // grouped form and the default reading to accept every glob that remains.
    if (!exclude.add_line(glob)) {
      continue;
    }
    Gitignore grouped(PatternSource::ExcludeSetting);
    ASSERT_TRUE(grouped.add_line("{" + glob + "}")) << glob;
    Gitignore git;
    ASSERT_TRUE(git.add_line(glob));
    for (int t = 0; t < 20; ++t) {
      std::string path = names[pick(std::size(names))];
      for (std::size_t depth = pick(3); depth > 0; --depth) {
        path += std::string("/") + names[pick(std::size(names))];
      }
      SCOPED_TRACE(glob + " ~ " + path);
      // The default reading is the reference, and paths have one to three names because depth runs
      // from 0 to 2.
      const IgnoreMatch expected = git.matched(path, false);
      EXPECT_EQ(exclude.matched(path, false), expected);
      EXPECT_EQ(grouped.matched(path, false), expected);
      ++compared;
    }
  }
  // At most 3000 × 20 = 60000 pairs are compared; the bound checks that the skips still left
  // enough of them to mean something.
  EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace tawn::config
