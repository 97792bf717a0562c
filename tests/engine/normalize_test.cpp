/*
 * Tests the normalizer that turns a Python file into a PreparedFile. Each kept physical line has
 * its excluded ranges cut and its ends trimmed, and is stored in a shared buffer with a closing
 * line feed, together with its context, scope and word flag. The file also gets segments of line
 * indexes split at suppression markers and, in audit mode, suppression spans. normalize_parsed is
 * fed parses built by make_parsed and compared with the slow reference_normalize on random input,
 * while normalize_source runs the real parser on whole texts.
 */
#include "engine/normalize.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::engine {
namespace {

// Short names for the two region contexts the tables use.
constexpr Context kDecl = Context::Declarative;
constexpr Context kExec = Context::Executable;

// A piece of the source found by its text: the `occurrence`-th match (from 0).
struct Find {
  std::string_view text;
  int occurrence = 0;
};

// A statement region found by its text, with the context and scope it gives the bytes it covers.
struct RegionSpec {
  Find where;
  Context context;
  Scope scope;
};

// Each later match is searched from one byte past the previous one, so overlapping matches count.
// Missing text fails the current test and yields a default range instead of stopping it.
ByteRange locate(std::string_view source, Find find) {
  std::size_t at = source.find(find.text);
  for (int i = 0; i < find.occurrence && at != std::string_view::npos; ++i) {
    at = source.find(find.text, at + 1);
  }
  if (at == std::string_view::npos) {
    ADD_FAILURE() << "fixture text not found: " << find.text;
    return {};
  }
  return {at, at + find.text.size()};
}

// A parse as the parser would give it: the listed ranges plus every marker comment cut out,
// sorted and merged; markers by offset; regions by (start, end), stable.
ParsedSource make_parsed(std::string_view source,
                         const std::vector<Find>& excluded,
                         const std::vector<RegionSpec>& regions) {
  ParsedSource parsed;
  std::vector<ByteRange> ranges;
  for (const Find& find : excluded) {
    ranges.push_back(locate(source, find));
  }
  // Every '#' is tried, but only a comment whose text after '#' is exactly " tawn: disable" or "
  // tawn: enable" up to the line break becomes a marker. The marker comment is also cut, stopping
  // before any CR.
  for (std::size_t at = source.find('#'); at != std::string_view::npos;
       at = source.find('#', at + 1)) {
    std::size_t end = source.find_first_of("\r\n", at);
    end = end == std::string_view::npos ? source.size() : end;
    const std::string_view body = source.substr(at + 1, end - at - 1);
    if (body == " tawn: disable" || body == " tawn: enable") {
      parsed.markers.push_back({at, body == " tawn: enable"});
      ranges.push_back({at, end});
    }
  }
  // Ordered by start, then end, so the merge below meets each range after every range that starts
  // earlier.
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  for (const ByteRange& range : ranges) {
    // Overlapping or touching ranges merge into one, which leaves the excluded list disjoint with
    // gaps between.
    if (!parsed.excluded.empty() && range.start <= parsed.excluded.back().end) {
      parsed.excluded.back().end = std::max(parsed.excluded.back().end, range.end);
    } else {
      parsed.excluded.push_back(range);
    }
  }
  for (const RegionSpec& spec : regions) {
    const ByteRange range = locate(source, spec.where);
    parsed.regions.push_back({range.start, range.end, spec.context, spec.scope});
  }
  // Stable, so regions with equal start and end keep their listed order; the tie case below
  // depends on this.
  std::stable_sort(parsed.regions.begin(),
                   parsed.regions.end(),
                   [](const StatementRegion& a, const StatementRegion& b) {
                     return a.start != b.start ? a.start < b.start : a.end < b.end;
                   });
  return parsed;
}

// On an error the test fails and an empty file is returned, so the checks that follow see no lines
// instead of crashing.
PreparedFile prepare(std::string_view source,
                     const ParsedSource& parsed,
                     NormalizeMode mode = NormalizeMode::Analysis) {
  auto result = normalize_parsed("m.py", std::string(source), parsed, mode);
  if (!result) {
    ADD_FAILURE() << "unexpected failure: " << result.error().message;
    return {};
  }
  return std::move(result).value();
}

// "physical:text" per kept line.
std::vector<std::string> line_texts(const PreparedFile& file) {
  std::vector<std::string> out;
  for (const NormalizedLine& line : file.lines) {
    out.push_back(std::to_string(line.physical_line) + ":" + std::string(file.line_text(line)));
  }
  return out;
}

// One "context scope" string per kept line, using the names the engine gives them.
std::vector<std::string> line_kinds(const PreparedFile& file) {
  std::vector<std::string> out;
  for (const NormalizedLine& line : file.lines) {
    out.push_back(std::string(context_name(line.context)) + " " +
                  std::string(scope_name(line.scope)));
  }
  return out;
}

// The invariants every prepared file keeps, whatever its content.
void expect_consistent(const PreparedFile& file) {
  // Lines must tile the buffer: each starts right after the previous line's line feed, its end is
  // the index of its own line feed, and physical line numbers strictly increase. Segments must be
  // non-empty, follow each other from index 0 and end at the line count.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const NormalizedLine& line = file.lines[i];
    EXPECT_EQ(line.start, offset) << "line " << i;
    ASSERT_LT(line.end, file.normalized.size());
    EXPECT_EQ(file.normalized[line.end], '\n');
    offset = line.end + 1;
    if (i > 0) {
      EXPECT_GT(line.physical_line, file.lines[i - 1].physical_line);
    }
  }
  EXPECT_EQ(offset, file.normalized.size());
  std::uint32_t next = 0;
  for (const Segment& segment : file.segments) {
    EXPECT_EQ(segment.start, next);
    EXPECT_LT(segment.start, segment.end);
    next = segment.end;
  }
  EXPECT_EQ(next, file.lines.size());
}

TEST(NormalizeTest, SplitsAndTrimsPhysicalLines) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<std::string> lines;
  };
  // Physical lines are numbered from 0, and dropping blank ones does not renumber the rest. Only
  // LF breaks a line. CRs at either end of a line are trimmed like white space while one inside
  // stays, so "a\r\r\n" gives "a". Unicode white space, form feed and vertical tab are trimmed as
  // well.
  const Case cases[] = {
      {"empty", "", {}},
      {"blank lines only", "\n  \n\t\n \r\n", {}},
      {"LF", "a = 1\n  b = 2\n", {"0:a = 1", "1:b = 2"}},
      {"CRLF", "a = 1\r\n  b = 2\r\n", {"0:a = 1", "1:b = 2"}},
      {"no final line feed", "a\nb", {"0:a", "1:b"}},
      {"final CR without line feed", "a\nb\r", {"0:a", "1:b"}},
      {"lone CR endings are one line", "a = 1\rb = 2\r", {"0:a = 1\rb = 2"}},
      {"CR inside a line is kept", "a\r = 1\n", {"0:a\r = 1"}},
      {"only one CR dropped before LF", "a\r\r\n", {"0:a"}},
      {"inner white space kept", "  x  =   1  \n", {"0:x  =   1"}},
      {"unicode white space trimmed", "\xC2\xA0x\xE3\x80\x80\n", {"0:x"}},
      {"line of unicode white space", "a\n\xE2\x80\x83\nb\n", {"0:a", "2:b"}},
      {"form feed and vertical tab", "\f\vx\n", {"0:x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedFile file = prepare(c.source, {});
    EXPECT_EQ(line_texts(file), c.lines);
    expect_consistent(file);
    // With no kept line there is no segment; otherwise, as there are no markers, one segment
    // covers every line.
    if (c.lines.empty()) {
      EXPECT_TRUE(file.normalized.empty());
      EXPECT_TRUE(file.segments.empty());
    } else {
      EXPECT_EQ(file.segments, std::vector<Segment>({{0, std::uint32_t(c.lines.size())}}));
    }
  }
}

TEST(NormalizeTest, CutsExcludedRanges) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<Find> excluded;
    std::vector<std::string> lines;
  };
  // Cut bytes vanish and the pieces around them join unchanged, so spaces on both sides of a cut
  // add up: "a  ;  b" gives four spaces. A line left with only white space after cutting is
  // dropped, like the second line of "x = (\n  1)  # c".
  const Case cases[] = {
      {"trailing comment", "x = 1  # note\n", {{"# note"}}, {"0:x = 1"}},
      {"comment-only line vanishes", "a\n    # note\nb\n", {{"# note"}}, {"0:a", "2:b"}},
      {"range in the middle joins the rest unchanged",
       "import os; x = 1\n",
       {{"import os;"}},
       {"0:x = 1"}},
      {"white space around a cut stays inside", "a  ;  b\n", {{";"}}, {"0:a    b"}},
      {"multi-line docstring",
       "def f():\n    \"\"\"Doc\n    more\n    \"\"\"\n    return 1\n",
       {{"\"\"\"Doc\n    more\n    \"\"\""}},
       {"0:def f():", "4:return 1"}},
      {"range ending mid-line keeps the tail",
       "x = (\n  1)  # c\ny\n",
       {{"(\n  1)"}, {"# c"}},
       {"0:x =", "2:y"}},
      {"range covering a CR before LF", "a # c\r\nb\n", {{"# c\r"}}, {"0:a", "1:b"}},
      {"several ranges on one line",
       "a # x\nb = f(1, 2); c\n",
       {{"# x"}, {"f(1, 2);"}},
       {"0:a", "1:b =  c"}},
      {"range over a whole file", "a\nb\n", {{"a\nb\n"}}, {}},
      {"range touching the line start", "x\n# c\ny\n", {{"x\n# c"}}, {"2:y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedFile file = prepare(c.source, make_parsed(c.source, c.excluded, {}));
    EXPECT_EQ(line_texts(file), c.lines);
    expect_consistent(file);
  }
}

TEST(NormalizeTest, GivesEachLineTheContextAndScopeOfItsStatements) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<Find> excluded;
    std::vector<RegionSpec> regions;
    std::vector<std::string> kinds;
  };
  // Each kept non-blank byte takes the context of the innermost region covering it, or executable
  // when no region does, and differing contexts make the line mixed. The line's scope is the
  // largest over its bytes, a byte outside every region counting as module. The class-and-function
  // line ends up as function. Cut bytes, such as a cut import, count for nothing.
  const Case cases[] = {
      {"uncovered text is executable module code", "print(1)\n", {}, {}, {"executable module"}},
      {"module assignments split by a semicolon",
       "a = 1; b = 2\n",
       {},
       {{{"a = 1"}, kDecl, Scope::Module}, {{"b = 2"}, kDecl, Scope::Module}},
       {"mixed module"}},
      {"kept comment after a declaration",
       "a = 1  # note\n",
       {},
       {{{"a = 1"}, kDecl, Scope::Module}},
       {"mixed module"}},
      {"cut comment leaves a pure declaration",
       "a = 1  # note\n",
       {{"# note"}},
       {{{"a = 1"}, kDecl, Scope::Module}},
       {"declarative module"}},
      {"decorator and body of a function",
       "@cache\ndef f():\n    return 1\n",
       {},
       {{{"@cache\ndef f():\n    return 1"}, kDecl, Scope::Function},
        {{"return 1"}, kExec, Scope::Function}},
       {"declarative function", "declarative function", "executable function"}},
      {"innermost region wins",
       "class C:\n    x = 1\n    def m(self):\n        y = 2\n",
       {},
       {{{"class C:\n    x = 1\n    def m(self):\n        y = 2"}, kDecl, Scope::Class},
        {{"x = 1"}, kDecl, Scope::Class},
        {{"def m(self):\n        y = 2"}, kDecl, Scope::Function},
        {{"y = 2"}, kExec, Scope::Function}},
       {"declarative class", "declarative class", "declarative function", "executable function"}},
      {"a tie goes to the first region in order",
       "x\n",
       {},
       {{{"x"}, kExec, Scope::Class}, {{"x"}, kDecl, Scope::Function}},
       {"executable class"}},
      {"scope is the largest of the line",
       "class C: x = 1; f()\n",
       {},
       {{{"class C: x = 1"}, kDecl, Scope::Class}, {{"f()"}, kExec, Scope::Function}},
       {"mixed function"}},
      {"white space outside every region does not count",
       "if a:\n    b = 1  \n",
       {},
       {{{"if a:\n    b = 1"}, kExec, Scope::Module}, {{"b = 1"}, kDecl, Scope::Module}},
       {"executable module", "declarative module"}},
      {"a cut statement does not lend its context",
       "import os; x()\n",
       {{"import os;"}},
       {{{"import os"}, kDecl, Scope::Module}, {{"x()"}, kExec, Scope::Function}},
       {"executable function"}},
      {"statement continued from the line before",
       "a = (1,\n 2); b()\n",
       {},
       {{{"a = (1,\n 2)"}, kDecl, Scope::Module}, {{"b()"}, kExec, Scope::Module}},
       {"declarative module", "mixed module"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedFile file = prepare(c.source, make_parsed(c.source, c.excluded, c.regions));
    EXPECT_EQ(line_kinds(file), c.kinds);
  }
}

// One marker case, run in both modes: lines and segments are the analysis result, spans the audit
// result. As the cases show, a span holds how it ended, the one-based line of its enable marker (0
// when it runs to end of file), and the one-based line of the disable that opened it.
struct SuppressionCase {
  const char* name;
  std::string source;
  std::vector<std::string> lines;  // analysis mode
  std::vector<Segment> segments;   // analysis mode
  std::vector<SuppressionSpan> spans;
};

// In analysis mode a marker acts after its own line, so code beside a disable stays and code
// beside an enable is dropped. A disable while already disabled is ignored and an enable while
// enabled does nothing. Each disable closes the open segment.
const SuppressionCase kSuppressionCases[] = {
    {"no markers", "a\nb\n", {"0:a", "1:b"}, {{0, 2}}, {}},
    {"disable after code keeps the code, enable line is dropped",
     "a\nb = 1  # tawn: disable\nc\nd  # tawn: enable\ne\nf\n",
     {"0:a", "1:b = 1", "4:e", "5:f"},
     {{0, 2}, {2, 4}},
     {{RegionTermination::Enable, 4, 2}}},
    {"disable on line 1 without enable",
     "# tawn: disable\na\nb\n",
     {},
     {},
     {{RegionTermination::Eof, 0, 1}}},
    {"lines after an enable that follows a disable on line 1",
     "# tawn: disable\na\n# tawn: enable\nb\nc\n",
     {"3:b", "4:c"},
     {{0, 2}},
     {{RegionTermination::Enable, 3, 1}}},
    {"enable without disable changes nothing",
     "a\n# tawn: enable\nb\n",
     {"0:a", "2:b"},
     {{0, 2}},
     {}},
    {"second disable keeps the first start",
     "a\n# tawn: disable\nb\n# tawn: disable\nc\n# tawn: enable\nd\n",
     {"0:a", "6:d"},
     {{0, 1}, {1, 2}},
     {{RegionTermination::Enable, 6, 2}}},
    {"two regions",
     "a\n# tawn: disable\nb\n# tawn: enable\nc\n# tawn: disable\nd\n",
     {"0:a", "4:c"},
     {{0, 1}, {1, 2}},
     {{RegionTermination::Enable, 4, 2}, {RegionTermination::Eof, 0, 6}}},
    {"enable on the line after the disable",
     "a\nb  # tawn: disable\n# tawn: enable\nc\n",
     {"0:a", "1:b", "3:c"},
     {{0, 2}, {2, 3}},
     {{RegionTermination::Enable, 3, 2}}},
    {"marker on the last line without line feed",
     "a\n# tawn: disable",
     {"0:a"},
     {{0, 1}},
     {{RegionTermination::Eof, 0, 2}}},
    {"CRLF endings",
     "a\r\n# tawn: disable\r\nb\r\n",
     {"0:a"},
     {{0, 1}},
     {{RegionTermination::Eof, 0, 2}}},
};

TEST(NormalizeTest, SuppressesInAnalysisMode) {
  for (const SuppressionCase& c : kSuppressionCases) {
    SCOPED_TRACE(c.name);
    const PreparedFile file = prepare(c.source, make_parsed(c.source, {}, {}));
    EXPECT_EQ(line_texts(file), c.lines);
    EXPECT_EQ(file.segments, c.segments);
    EXPECT_TRUE(file.suppression_spans.empty());
    expect_consistent(file);
  }
}

TEST(NormalizeTest, KeepsEverythingAndRecordsSpansInAuditMode) {
  for (const SuppressionCase& c : kSuppressionCases) {
    SCOPED_TRACE(c.name);
    const ParsedSource parsed = make_parsed(c.source, {}, {});
    const PreparedFile file = prepare(c.source, parsed, NormalizeMode::Audit);
    // The same parse keeping only its excluded ranges, which audit mode must match line for line.
    const PreparedFile unsuppressed = prepare(c.source, ParsedSource{parsed.excluded, {}, {}});
    EXPECT_EQ(line_texts(file), line_texts(unsuppressed));
    EXPECT_EQ(file.segments, unsuppressed.segments);
    // Audit mode never splits segments, so a file has one segment or none.
    EXPECT_LE(file.segments.size(), 1u);
    EXPECT_EQ(file.suppression_spans, c.spans);

    // The scan over the raw source and its markers must report the same spans as audit
    // normalization.
    auto spans = scan_suppression_regions(c.source, parsed.markers);
    ASSERT_TRUE(spans);
    EXPECT_EQ(*spans, c.spans);
  }
}

// The rules applied the slow, obvious way: byte by byte, every range and region looked at for
// every byte. ASCII sources only, so a byte is a character.
PreparedFile reference_normalize(const std::string& source,
                                 const ParsedSource& parsed,
                                 NormalizeMode mode) {
  PreparedFile file;
  // Each byte is tested against every excluded range.
  const auto excluded = [&](std::size_t at) {
    return std::any_of(parsed.excluded.begin(), parsed.excluded.end(), [&](const ByteRange& r) {
      return r.start <= at && at < r.end;
    });
  };
  // The smallest region containing the byte; a later region of equal size never replaces an
  // earlier one, so ties go to the first in sorted order.
  const auto owner = [&](std::size_t at) {
    const StatementRegion* best = nullptr;
    for (const StatementRegion& r : parsed.regions) {
      if (r.start <= at && at < r.end &&
          (best == nullptr || r.end - r.start < best->end - best->start)) {
        best = &r;
      }
    }
    return best;
  };
  // Only space and CR count as white space, the only such characters the random alphabet holds.
  const auto space = [](char c) { return c == ' ' || c == '\r'; };
  bool suppressed = false;
  bool open = false;
  std::uint32_t segment_start = 0;
  std::size_t marker = 0;
  std::uint32_t physical = 0;
  for (std::size_t line_start = 0; line_start < source.size(); ++physical) {
    std::size_t line_end = source.find('\n', line_start);
    line_end = line_end == std::string::npos ? source.size() : line_end;
    // The next line starts after the line feed, or at the end of the source when the last line has
    // none.
    const std::size_t next = std::min(line_end + 1, source.size());
    std::size_t content_end = line_end;
    // A CR right before the line feed is never part of the line.
    if (content_end > line_start && source[content_end - 1] == '\r') {
      --content_end;
    }
    // Suppressed lines are skipped only in analysis mode; audit mode builds every line.
    if (mode == NormalizeMode::Audit || !suppressed) {
      std::string text;
      std::vector<std::size_t> kept;  // source offset of each non-blank kept byte
      for (std::size_t at = line_start; at < content_end; ++at) {
        if (!excluded(at)) {
          text += source[at];
          if (!space(source[at])) {
            kept.push_back(at);
          }
        }
      }
      // A line with no kept non-blank byte is dropped, though its physical number is still used
      // up.
      if (!kept.empty()) {
        const std::size_t first = text.find_first_not_of(" \r");
        text = text.substr(first, text.find_last_not_of(" \r") + 1 - first);
        NormalizedLine line;
        line.start = static_cast<std::uint32_t>(file.normalized.size());
        file.normalized += text;
        line.end = static_cast<std::uint32_t>(file.normalized.size());
        file.normalized += '\n';
        line.physical_line = physical;
        // In this alphabet only a, b, c and _ are word characters.
        line.has_word = text.find_first_of("abc_") != std::string::npos;
        for (std::size_t i = 0; i < kept.size(); ++i) {
          const StatementRegion* r = owner(kept[i]);
          const Context context = r == nullptr ? Context::Executable : r->context;
          const Scope scope = r == nullptr ? Scope::Module : r->scope;
          // The first byte sets the context and scope. A later byte of another context makes the
          // line mixed, and it stays mixed because no region is mixed; scope keeps the maximum.
          line.context = i == 0 || line.context == context ? context : Context::Mixed;
          line.scope = i == 0 ? scope : std::max(line.scope, scope);
        }
        // A kept line opens a segment when none is open.
        if (!open) {
          segment_start = static_cast<std::uint32_t>(file.lines.size());
          open = true;
        }
        file.lines.push_back(line);
      }
    }
    // Markers before the start of the next line act after this line is built, in offset order;
    // audit mode never reads them.
    for (; mode == NormalizeMode::Analysis && marker < parsed.markers.size() &&
           parsed.markers[marker].offset < next;
         ++marker) {
      // A disable while suppressed is ignored. A disable closes the open segment, and after an
      // enable the next kept line opens a new one.
      if (!parsed.markers[marker].enable && !suppressed) {
        suppressed = true;
        if (open) {
          file.segments.push_back({segment_start, std::uint32_t(file.lines.size())});
          open = false;
        }
      } else if (parsed.markers[marker].enable) {
        suppressed = false;
      }
    }
    line_start = next;
  }
  // The last open segment ends at the line count.
  if (open) {
    file.segments.push_back({segment_start, std::uint32_t(file.lines.size())});
  }
  return file;
}

// Random ranges in [0, size): `nested` keeps only ranges that nest with those kept before, as
// statements do; otherwise they may overlap freely.
std::vector<StatementRegion> random_regions(std::mt19937& random, std::size_t size, bool nested) {
  std::vector<StatementRegion> regions;
  const int count = static_cast<int>(random() % 8);
  for (int i = 0; i < count; ++i) {
    std::uint64_t a = random() % (size + 1);
    std::uint64_t b = random() % (size + 1);
    if (a > b) {
      std::swap(a, b);
    }
    // A range fits when, against each kept one, it lies outside it, inside it or around it; empty
    // ranges with a equal to b can occur.
    const bool fits = std::all_of(regions.begin(), regions.end(), [&](const StatementRegion& r) {
      return b <= r.start || a >= r.end || (a >= r.start && b <= r.end) ||
             (r.start >= a && r.end <= b);
    });
    if (nested && !fits) {
      continue;
    }
    regions.push_back({a, b, random() % 2 == 0 ? kDecl : kExec, Scope(random() % 3)});
  }
  std::stable_sort(regions.begin(), regions.end(), [](const auto& x, const auto& y) {
    return x.start != y.start ? x.start < y.start : x.end < y.end;
  });
  return regions;
}

TEST(NormalizeTest, AgreesWithAByteByByteReference) {
  std::mt19937 random(12345);
  // The doubled space and line feed make white space and short lines common. The alphabet has no
  // '#', so markers sit at random offsets rather than in comments.
  const std::string alphabet = "abc_;(  \n\n\r";
  for (int round = 0; round < 20000; ++round) {
    std::string source;
    const std::size_t size = random() % 40;
    for (std::size_t i = 0; i < size; ++i) {
      source += alphabet[random() % alphabet.size()];
    }
    ParsedSource parsed;
    // Excluded ranges come out sorted and disjoint, with gaps of at least two bytes, the same form
    // that make_parsed's merge gives.
    for (std::uint64_t at = random() % 6; at < size; at += 2 + random() % 6) {
      const std::uint64_t end = std::min<std::uint64_t>(size, at + 1 + random() % 8);
      parsed.excluded.push_back({at, end});
      at = end;
    }
    // Even rounds give properly nested regions, odd rounds freely overlapping ones.
    parsed.regions = random_regions(random, size, round % 2 == 0);
    // The size check avoids taking a remainder by zero on an empty source.
    for (std::size_t i = random() % 4; i > 0 && size > 0; --i) {
      parsed.markers.push_back({random() % size, random() % 2 == 0});
    }
    std::sort(parsed.markers.begin(), parsed.markers.end(), [](const auto& x, const auto& y) {
      return x.offset < y.offset;
    });
    for (const NormalizeMode mode : {NormalizeMode::Analysis, NormalizeMode::Audit}) {
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << " source " << ::testing::PrintToString(source));
      const PreparedFile got = prepare(source, parsed, mode);
      const PreparedFile want = reference_normalize(source, parsed, mode);
      ASSERT_EQ(got.normalized, want.normalized);
      ASSERT_EQ(got.segments, want.segments);
      ASSERT_EQ(got.lines.size(), want.lines.size());
      for (std::size_t i = 0; i < got.lines.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(got.lines[i].start, want.lines[i].start);
        ASSERT_EQ(got.lines[i].end, want.lines[i].end);
        ASSERT_EQ(got.lines[i].physical_line, want.lines[i].physical_line);
        ASSERT_EQ(got.lines[i].context, want.lines[i].context);
        ASSERT_EQ(got.lines[i].scope, want.lines[i].scope);
        ASSERT_EQ(got.lines[i].has_word, want.lines[i].has_word);
      }
    }
  }
}

TEST(NormalizeTest, FlagsLinesThatHoldAWordCharacter) {
  struct Case {
    const char* name;
    std::string line;
    bool has_word;
  };
  // Letters, digits, other number characters (including those of categories No and Nl) and
  // underscore are word characters; brackets, dots, operators, currency signs and punctuation are
  // not.
  const Case cases[] = {
      {"accented letter and underscore", "\xC3\xA9_", true},
      {"underscore alone", "_", true},
      {"digit", "0", true},
      {"superscript two (No)", "\xC2\xB2", true},
      {"roman numeral (Nl)", "\xE2\x85\xA0", true},
      {"CJK ideograph", "\xE4\xB8\xAD", true},
      {"brackets", ")]}", false},
      {"dots", "...", false},
      {"operators", "+= -> **", false},
      {"currency and punctuation", "\xE2\x82\xAC\xC2\xBF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedFile file = prepare(c.line + "\n", {});
    ASSERT_EQ(file.lines.size(), 1u);
    EXPECT_EQ(file.lines[0].has_word, c.has_word);
  }
}

TEST(NormalizeTest, StopsAtTheThirtyTwoBitLimits) {
  struct Case {
    const char* name;
    std::string source;
    RecordLimits limits;
    NormalizeMode mode;
    SourceParseErrorKind kind;
    std::string message;
  };
  const std::string lines_limit =
      "a single Python file cannot contain more than u32::MAX normalized lines";
  const Case cases[] = {
      {"physical line index",
       "\n\n\n\nx\n",
       {.max_physical_line = 3},
       NormalizeMode::Analysis,
       SourceParseErrorKind::PhysicalLineLimit,
       "source cannot contain more than u32::MAX lines"},
      {"normalized line index",
       "a\nb\nc\n",
       {.max_normalized_line = 1},
       NormalizeMode::Analysis,
       SourceParseErrorKind::NormalizedLineLimit,
       lines_limit},
      {"segment end",
       "a\nb\n",
       {.max_normalized_line = 1},
       NormalizeMode::Analysis,
       SourceParseErrorKind::NormalizedLineLimit,
       lines_limit},
      {"segment end at a disable",
       "a\nb # tawn: disable\nc\n",
       {.max_normalized_line = 1},
       NormalizeMode::Analysis,
       SourceParseErrorKind::NormalizedLineLimit,
       lines_limit},
      {"normalized offset",
       "a\nbc\n",
       {.max_normalized_offset = 3},
       NormalizeMode::Analysis,
       SourceParseErrorKind::NormalizedSizeLimit,
       "normalized source cannot exceed u32::MAX bytes"},
      {"suppression scan lines",
       "a\nb\nc\nd",
       {.max_physical_line = 3},
       NormalizeMode::Audit,
       SourceParseErrorKind::SuppressionLineLimit,
       "source cannot contain more than u32::MAX physical lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result =
        normalize_parsed("pkg/m.py", c.source, make_parsed(c.source, {}, {}), c.mode, c.limits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code.kind, c.kind);
    EXPECT_EQ(result.error().code.message, c.message);
    EXPECT_EQ(result.error().code.path, "pkg/m.py");
    // The full message puts the path and a colon before the kind's message.
    EXPECT_EQ(result.error().message, "pkg/m.py: " + c.message);
  }
}

TEST(NormalizeTest, AcceptsSourcesThatFillTheLimits) {
  // Two one-byte lines: physical indexes 0 and 1 (numbers 1 and 2 in the scan), line indexes
  // 0 and 1, segment end 2, last end offset 3.
  struct Case {
    NormalizeMode mode;
    RecordLimits limits;
  };
  // Limits are inclusive: each value equals the largest index or offset this source reaches. Audit
  // mode needs a physical limit of 2 because its scan numbers lines from 1.
  const Case cases[] = {{NormalizeMode::Analysis, {1, 2, 3}}, {NormalizeMode::Audit, {2, 2, 3}}};
  for (const Case& c : cases) {
    // An empty parse: no exclusions, regions or markers.
    auto result = normalize_parsed("m.py", "a\nb\n", {}, c.mode, c.limits);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->lines.size(), 2u);
  }
}

// "physical:text [context scope]" per kept line.
std::vector<std::string> describe(const PreparedFile& file) {
  std::vector<std::string> out;
  const std::vector<std::string> texts = line_texts(file);
  const std::vector<std::string> kinds = line_kinds(file);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out.push_back(texts[i] + " [" + kinds[i] + "]");
  }
  return out;
}

// Four switches, all off or all on. With all on, the cases show comments, docstrings, imports and
// function signatures cut, but decorators and bodies kept.
constexpr NormalizationOptions kNoSwitches{};
constexpr NormalizationOptions kAllSwitches{true, true, true, true};

TEST(NormalizeSourceTest, NormalizesPythonText) {
  struct Case {
    const char* name;
    std::string text;
    NormalizationOptions options;
    std::vector<std::string> lines;
  };
  // Module- and class-level assignments, def and class headers and decorators are declarative,
  // while statements in function bodies or control blocks are executable. A kept comment is
  // executable and makes its line mixed, as does a semicolon between two assignments. Marker text
  // inside a string is no marker.
  const Case cases[] = {
      {"empty", "", kAllSwitches, {}},
      {"comments only, cut", "# one\n\n   # two\n", kAllSwitches, {}},
      {"module assignment", "x = 1\n", kNoSwitches, {"0:x = 1 [declarative module]"}},
      {"byte-order mark", "\xEF\xBB\xBFx = 1\n", kNoSwitches, {"0:x = 1 [declarative module]"}},
      {"CRLF endings",
       "def f(a):\r\n    return a  # c\r\n",
       kNoSwitches,
       {"0:def f(a): [declarative function]", "1:return a  # c [executable function]"}},
      {"no final line feed",
       "x = 1\ny = 2",
       kNoSwitches,
       {"0:x = 1 [declarative module]", "1:y = 2 [declarative module]"}},
      {"lone CR endings are one line",
       "x = 1\ry = 2\r",
       kNoSwitches,
       {"0:x = 1\ry = 2 [declarative module]"}},
      {"all switches leave the pass statement",
       "\"\"\"Module doc.\"\"\"\nimport os\nfrom a import (b,\n    c)\n\n"
       "def f(x: int,\n      y: str = 'a') -> int:\n    pass\n",
       kAllSwitches,
       {"7:pass [executable function]"}},
      {"two assignments and a semicolon",
       "a = 1; b = 2\n",
       kNoSwitches,
       {"0:a = 1; b = 2 [mixed module]"}},
      {"kept comment is executable",
       "a = 1  # note\n",
       kNoSwitches,
       {"0:a = 1  # note [mixed module]"}},
      {"cut comment", "a = 1  # note\n", kAllSwitches, {"0:a = 1 [declarative module]"}},
      {"decorator belongs to the function",
       "@decorate(1)\ndef f():\n    return 1\n",
       kNoSwitches,
       {"0:@decorate(1) [declarative function]",
        "1:def f(): [declarative function]",
        "2:return 1 [executable function]"}},
      {"signature over several lines, decorator kept",
       "@dec\nasync def f(a: dict[str, int] = {'k': 1},\n            b=lambda x: x) -> None: "
       "return\n",
       kAllSwitches,
       {"0:@dec [declarative function]", "2:return [executable function]"}},
      {"import and semicolon cut",
       "import os; x = 1\nx = 2; import sys\n",
       kAllSwitches,
       {"0:x = 1 [declarative module]", "1:x = 2 [declarative module]"}},
      {"docstrings of class and method",
       "class C:\n    '''Doc\n    more.'''\n    def m(self):\n        \"\"\"M.\"\"\"\n"
       "        return f'{self}'\n",
       kAllSwitches,
       {"0:class C: [declarative class]", "5:return f'{self}' [executable function]"}},
      {"assignments in blocks are executable",
       "if x:\n    y: int = 1\nclass C:\n    z = 2\n    def m(self):\n        w = 3\n",
       kNoSwitches,
       {"0:if x: [executable module]",
        "1:y: int = 1 [executable module]",
        "2:class C: [declarative class]",
        "3:z = 2 [declarative class]",
        "4:def m(self): [declarative function]",
        "5:w = 3 [executable function]"}},
      {"marker text inside a string is no marker",
       "s = '# tawn: disable'\nt = 1\n",
       kNoSwitches,
       {"0:s = '# tawn: disable' [declarative module]", "1:t = 1 [declarative module]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = normalize_source("m.py", c.text, c.options, NormalizeMode::Analysis);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(describe(*result), c.lines);
    expect_consistent(*result);
    // Removing the byte-order mark is the only change made to the stored source.
    if (c.text.starts_with("\xEF\xBB\xBF")) {
      EXPECT_EQ(result->source, c.text.substr(3));
    } else {
      EXPECT_EQ(result->source, c.text);
    }
  }
}

// Python nests thousands of operators deep; such a source normalizes like any other, in both
// modes, and one nested past the parser's limit is a parse error of the file.
TEST(NormalizeSourceTest, NormalizesDeeplyNestedSources) {
  const NormalizationOptions options{};
  const std::string deep = "# tawn: disable\nx = " + std::string(3000, '-') + "1\n" +
                           "# tawn: enable\ny = " + std::string(5000, '~') + "1\n";
  for (const NormalizeMode mode : {NormalizeMode::Analysis, NormalizeMode::Audit}) {
    auto result = normalize_source("m.py", deep, options, mode);
    ASSERT_TRUE(result) << result.error().message;
    expect_consistent(*result);
    ASSERT_FALSE(result->lines.empty());
    EXPECT_EQ(result->lines.back().physical_line, 3u);
  }
  // 7000 nested minus signs pass the parser's nesting limit, and the error says so.
  const std::string beyond = "x = " + std::string(7000, '-') + "1\n";
  auto refused = normalize_source("m.py", beyond, options, NormalizeMode::Analysis);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("too many nested expressions or statements"),
            std::string::npos)
      << refused.error().message;
}

TEST(NormalizeSourceTest, CrlfAndBomGiveTheSameLinesAsPlainText) {
  const std::string lf =
      "import os\n\n@dec\ndef f(a, b):\n    \"\"\"Doc.\"\"\"\n    x = a + b  # sum\n"
      "    return x\n";
  // The same text with every LF turned into CRLF.
  std::string crlf;
  for (const char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  for (const NormalizationOptions& options : {kNoSwitches, kAllSwitches}) {
    auto plain = normalize_source("m.py", lf, options, NormalizeMode::Analysis);
    auto windows = normalize_source("m.py", crlf, options, NormalizeMode::Analysis);
    auto marked = normalize_source("m.py", "\xEF\xBB\xBF" + lf, options, NormalizeMode::Analysis);
    ASSERT_TRUE(plain && windows && marked);
    EXPECT_EQ(describe(*windows), describe(*plain));
    EXPECT_EQ(describe(*marked), describe(*plain));
    EXPECT_EQ(windows->normalized, plain->normalized);
    EXPECT_EQ(marked->normalized, plain->normalized);
  }
}

TEST(NormalizeSourceTest, SuppressesAndAudits) {
  const std::string text =
      "x = 1  # tawn: disable\ny = 2\nz = 3  # tawn: enable\nw = 4\n"
      "# tawn: enable\n#tawn: disable\nv = 5\n";
  auto analysis = normalize_source("m.py", text, kNoSwitches, NormalizeMode::Analysis);
  ASSERT_TRUE(analysis) << analysis.error().message;
  EXPECT_EQ(line_texts(*analysis), (std::vector<std::string>{"0:x = 1", "3:w = 4"}));
  EXPECT_EQ(analysis->segments, (std::vector<Segment>{{0, 1}, {1, 2}}));
  EXPECT_TRUE(analysis->suppression_spans.empty());

  auto audit = normalize_source("m.py", text, kNoSwitches, NormalizeMode::Audit);
  ASSERT_TRUE(audit) << audit.error().message;
  EXPECT_EQ(line_texts(*audit),
            (std::vector<std::string>{"0:x = 1", "1:y = 2", "2:z = 3", "3:w = 4", "6:v = 5"}));
  EXPECT_EQ(audit->segments, (std::vector<Segment>{{0, 5}}));
  EXPECT_EQ(audit->suppression_spans,
            (std::vector<SuppressionSpan>{{RegionTermination::Enable, 3, 1},
                                          {RegionTermination::Eof, 0, 6}}));
}

TEST(NormalizeSourceTest, FlagsWordLines) {
  auto result = normalize_source(
      "m.py", "\xC3\xA9_ = (\n    1,\n)\n...\n", kNoSwitches, NormalizeMode::Analysis);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 4u);
  // The accented-letter line and the "1," line hold word characters; ")" and "..." do not.
  EXPECT_TRUE(result->lines[0].has_word);
  EXPECT_TRUE(result->lines[1].has_word);
  EXPECT_FALSE(result->lines[2].has_word);
  EXPECT_FALSE(result->lines[3].has_word);
}

TEST(NormalizeSourceTest, ReportsASyntaxErrorWithThePath) {
  auto result = normalize_source(
      "pkg/bad.py", "x = 1\n\xC3\xA9 = = 2\n", kNoSwitches, NormalizeMode::Analysis);
  ASSERT_FALSE(result);
  const SourceParseError& error = result.error().code;
  EXPECT_EQ(error.kind, SourceParseErrorKind::Syntax);
  EXPECT_EQ(error.path, "pkg/bad.py");
  // The parser's message gives a line and a column; only the line is pinned here.
  EXPECT_NE(error.message.find(" at line 2, column "), std::string::npos) << error.message;
  EXPECT_EQ(result.error().message, "pkg/bad.py: " + error.message);
}

TEST(NormalizeTest, FormatsTheSourceParseError) {
  const SourceParseError error{
      "src/a b.py", "invalid syntax at line 2, column 5", SourceParseErrorKind::Syntax};
  EXPECT_EQ(format_source_parse_error(error), "src/a b.py: invalid syntax at line 2, column 5");
}

#ifdef _WIN32
// The name shows in UTF-8, an unpaired surrogate as U+FFFD, rather than stopping the program.
TEST(NormalizeTest, FormatsTheSourceParseErrorOfAnyWindowsName) {
  const SourceParseError error{L"src\\caf\u00e9 \xD800.py",
                               "invalid syntax at line 2, column 5",
                               SourceParseErrorKind::Syntax};
  EXPECT_EQ(format_source_parse_error(error),
            "src\\caf\xC3\xA9 \xEF\xBF\xBD.py: invalid syntax at line 2, column 5");
}
#endif

}  // namespace
}  // namespace tawn::engine
