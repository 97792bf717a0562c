/*
 * Checks parse_python_source on small Python texts: blank input, syntax errors with their
 * positions, suppression-marker comments, the byte ranges each NormalizationOptions switch
 * removes, and the statement regions with their context and scope. Every expectation on removed
 * text goes through excluded_texts, which cuts the source at each reported range, so ranges are
 * checked as the exact strings they cover. Markers and regions are compared as whole values.
 */
#include "engine/parse_source.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::engine {
namespace {

// The four switches, in the order the exclusion cases below use them, are comments, docstrings,
// imports and signatures; this turns every one on.
NormalizationOptions all_on() {
  return {true, true, true, true};
}

// Ranges are half-open byte offsets into text, so a range from 7 to 13 yields the six bytes
// starting at offset 7; the result keeps the order of parsed.excluded.
std::vector<std::string> excluded_texts(std::string_view text, const ParsedSource& parsed) {
  std::vector<std::string> out;
  for (const ByteRange& range : parsed.excluded) {
    out.emplace_back(text.substr(range.start, range.end - range.start));
  }
  return out;
}

// Even with every switch on, whitespace-only input, including a lone CRLF, parses successfully to
// empty results rather than to an error.
TEST(ParsePythonSource, EmptyAndBlankSourcesYieldNothing) {
  for (const char* text : {"", "\n\n", "  \n\t\n", "\r\n"}) {
    SCOPED_TRACE(text);
    const auto parsed = parse_python_source(text, all_on());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->excluded.empty());
    EXPECT_TRUE(parsed->markers.empty());
    EXPECT_TRUE(parsed->regions.empty());
  }
}

TEST(ParsePythonSource, SyntaxErrorsCarryLineAndCharacterColumn) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Columns are one-based and counted in characters: in the second case x, space, =, space, quote,
  // é, quote, space, +, space put the open parenthesis at column 11.
  const Case cases[] = {
      {"(", "'(' was never closed at line 1, column 1"},
      // The two-byte "é" counts as one column.
      {"x = \"\xC3\xA9\" + (\n", "'(' was never closed at line 1, column 11"},
      {"x = 1\ny = )\n", "unmatched ')' at line 2, column 5"},
      // A lone carriage return does not start a line for the count.
      {"x = 1\ry = )\n", "unmatched ')' at line 1, column 11"},
      {"if x:\npass\n", "expected an indented block at line 2, column 1"},
      {"x = 'abc\n", "unterminated string literal at line 1, column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Default options, with every switch off, still report syntax errors, so these checks do not
    // depend on normalization.
    const auto parsed = parse_python_source(c.text, NormalizationOptions{});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, SourceSyntaxError::SyntaxError);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(ParsePythonSource, SuppressionMarkersAreRecognisedExactly) {
  struct Case {
    const char* comment;
    bool marker;
    bool enable;
  };
  // A marker is a comment holding exactly lowercase "tawn:", one space, then disable or enable;
  // spaces may follow the hash and trail the word, but a second hash, a missing or doubled space,
  // or extra words leave an ordinary comment.
  const Case cases[] = {
      {"# tawn: disable", true, false},
      {"#tawn: enable", true, true},
      {"#   tawn: disable  \t", true, false},
      {"# Tawn: disable", false, false},
      {"# tawn:disable", false, false},
      {"## tawn: disable", false, false},
      {"# tawn: disable now", false, false},
      {"# tawn:  enable", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    // The prefix "x = 1  " is seven bytes, so a recognised marker reports byte offset 7, where its
    // hash sits.
    const std::string text = std::string("x = 1  ") + c.comment + "\ny = 2\n";
    const auto parsed = parse_python_source(text, NormalizationOptions{});
    ASSERT_TRUE(parsed);
    if (c.marker) {
      ASSERT_EQ(parsed->markers.size(), 1u);
      EXPECT_EQ(parsed->markers[0], (SuppressionMarker{7, c.enable}));
      // With every switch off a marker comment is still removed, and its range keeps the trailing
      // whitespace; ordinary comments are left in place.
      EXPECT_EQ(excluded_texts(text, *parsed), std::vector<std::string>{c.comment});
    } else {
      EXPECT_TRUE(parsed->markers.empty());
      EXPECT_TRUE(parsed->excluded.empty());
    }
  }
  // Inside a string the marker text is only text.
  const auto in_string = parse_python_source("x = '# tawn: disable'\n", NormalizationOptions{});
  ASSERT_TRUE(in_string);
  EXPECT_TRUE(in_string->markers.empty());
}

TEST(ParsePythonSource, ExclusionsFollowTheSwitches) {
  struct Case {
    const char* name;
    const char* text;
    NormalizationOptions options;
    std::vector<std::string> excluded;
  };
  // A signature runs from def or async def to its closing colon, skipping decorators and colons
  // nested in lambdas, dicts and slices. Only a first-statement plain string is a docstring, with
  // implicit concatenation taken whole. Adjacent imports merge, and a same-line semicolon joins
  // the docstring or import beside it, but not one past a backslash continuation.
  const Case cases[] = {
      {"comments only with the switch",
       "x = 1  # note\n# tawn: disable\n",
       {},
       {"# tawn: disable"}},
      {"comments", "x = 1  # note\n", {true, false, false, false}, {"# note"}},
      {"decorated async signature",
       "@deco(lambda v: v)\nasync def f(a: dict[str, int] = {1: 2},\n        b=3) -> X[1:2]:\n"
       "    return a\n",
       {false, false, false, true},
       {"async def f(a: dict[str, int] = {1: 2},\n        b=3) -> X[1:2]:"}},
      {"one-line function", "def f(): return 1\n", {false, false, false, true}, {"def f():"}},
      {"docstrings: plain string goes, f-string stays",
       "'''mod'''\ndef f():\n    \"\"\"doc\"\"\"\n    x = 1\ndef g():\n    f'doc'\n"
       "class C:\n    'doc' 'more'\n",
       {false, true, false, false},
       {"'''mod'''", "\"\"\"doc\"\"\"", "'doc' 'more'"}},
      {"only the first statement is a docstring",
       "def f():\n    x = 1\n    'not a docstring'\n",
       {false, true, false, false},
       {}},
      {"bytes are no docstring", "b'doc'\n", {false, true, false, false}, {}},
      {"docstring takes the following semicolon",
       "'doc'; x = 1\n",
       {false, true, false, false},
       {"'doc';"}},
      {"two imports on a line merge",
       "import a; import b\nx = 1\n",
       {false, false, true, false},
       {"import a; import b"}},
      {"import after a semicolon takes it",
       "x = 1; from a import (b,\n   c)\n",
       {false, false, true, false},
       {"; from a import (b,\n   c)"}},
      {"import in a function",
       "def f():\n    import os\n",
       {false, false, true, false},
       {"import os"}},
      {"semicolon on the next line is not taken",
       "import a \\\n; x = 1\n",
       {false, false, true, false},
       {"import a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_python_source(c.text, c.options);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(excluded_texts(c.text, *parsed), c.excluded);
  }
}

// The trailing numbers are each line's starting byte offset; a region's end stops before the
// newline of its last line.
TEST(ParsePythonSource, RegionsCarryContextAndScope) {
  const std::string text =
      "x: int = 1\n"          // 0
      "if x:\n"               // 11
      "    y: int = 2\n"      // 17
      "@deco\n"               // 32
      "class C:\n"            // 38
      "    z = 3\n"           // 47
      "    def m(self):\n"    // 57
      "        w: int = 4\n"  // 74
      "        import os\n"   // 93
      "type T = int\n";       // 111
  const auto parsed = parse_python_source(text, NormalizationOptions{});
  ASSERT_TRUE(parsed) << parsed.error().message;
  // Returns the first region starting at the offset; a miss records a failure and yields a default
  // region so the following comparison fails too.
  const auto at = [&](std::size_t start) {
    for (const StatementRegion& r : parsed->regions) {
      if (r.start == start) {
        return r;
      }
    }
    ADD_FAILURE() << "no region at " << start;
    return StatementRegion{};
  };
  // Annotated assignments and definitions are Declarative at module and class level, while
  // statements inside an if or a function body are Executable; class and def regions carry the
  // scope they open, and a decorated class starts at its decorator.
  EXPECT_EQ(at(0), (StatementRegion{0, 10, Context::Declarative, Scope::Module}));
  EXPECT_EQ(at(11), (StatementRegion{11, 31, Context::Executable, Scope::Module}));
  EXPECT_EQ(at(21), (StatementRegion{21, 31, Context::Executable, Scope::Module}));
  EXPECT_EQ(at(32), (StatementRegion{32, 110, Context::Declarative, Scope::Class}));
  EXPECT_EQ(at(51), (StatementRegion{51, 56, Context::Declarative, Scope::Class}));
  EXPECT_EQ(at(61), (StatementRegion{61, 110, Context::Declarative, Scope::Function}));
  EXPECT_EQ(at(82), (StatementRegion{82, 92, Context::Executable, Scope::Function}));
  EXPECT_EQ(at(101), (StatementRegion{101, 110, Context::Executable, Scope::Function}));
  EXPECT_EQ(at(111), (StatementRegion{111, 123, Context::Declarative, Scope::Module}));
  EXPECT_EQ(parsed->regions.size(), 9u);
  // Regions are ordered by start, and by end when starts tie.
  EXPECT_TRUE(std::is_sorted(
      parsed->regions.begin(), parsed->regions.end(), [](const auto& a, const auto& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
      }));
}

TEST(ParsePythonSource, OneLineBodyRegionFollowsItsParent) {
  const std::string text = "while x: pass\n";
  const auto parsed = parse_python_source(text, NormalizationOptions{});
  ASSERT_TRUE(parsed);
  // The loop and its same-line body both end at 13, so the parent, starting earlier at 0, comes
  // first.
  ASSERT_EQ(parsed->regions.size(), 2u);
  EXPECT_EQ(parsed->regions[0], (StatementRegion{0, 13, Context::Executable, Scope::Module}));
  EXPECT_EQ(parsed->regions[1], (StatementRegion{9, 13, Context::Executable, Scope::Module}));
}

}  // namespace
}  // namespace tawn::engine
