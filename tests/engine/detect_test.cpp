/*
 * Tests the duplicate detector in three ways: hand-worked corpora checked against exact expected
 * groups and error messages, random corpora checked against the brute-force Oracle below, and
 * repetitive or damaged corpora checked against the interval-sorting detector in detect_oracle.
 * Corpora are built with make_prepared and build_corpus, and results are compared with == over the
 * whole group list. So the engine must agree on every occurrence, length and counted-line total,
 * and on the order of groups and of the occurrences inside each group. The later tests exercise
 * the repetitive-interval walk, the split across threads, and positions altered after building,
 * where the first error must match as well.
 */
#include "engine/detect.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/detect_oracle.h"
#include "engine/prepared_fixture.h"

namespace tawn::engine {
namespace {

using test::make_prepared;
using Groups = std::vector<DuplicateGroup>;
using Texts = std::vector<std::string>;

// Builds the corpus from prepared files, reporting the build error's message as a non-fatal test
// failure.
Corpus corpus_of(std::vector<PreparedFile> files) {
  auto corpus = build_corpus(std::move(files));
  EXPECT_TRUE(corpus) << corpus.error().message;
  return std::move(corpus).value();
}

// Expected group with `length` lines and `counted` word lines. It gets one occurrence per (file,
// line) pair, each carrying the group's length, so pairs must be listed in returned order: by
// file, then first line.
DuplicateGroup group(std::uint32_t length,
                     std::uint32_t counted,
                     std::vector<std::pair<std::uint32_t, std::uint32_t>> at) {
  DuplicateGroup g;
  g.length = length;
  g.counted_lines = counted;
  for (const auto& [file, line] : at) {
    g.occurrences.push_back({file, line, length});
  }
  return g;
}

TEST(DetectTest, WorkedExamples) {
  // A case holds the files, the two detector options and the full expected list, with groups in
  // returned order.
  struct Case {
    const char* name;
    std::vector<PreparedFile> files;
    std::uint32_t min_lines;
    bool same_file;
    Groups expected;
  };
  const Texts five = {"a = 1", "b = 2", "c = 3", "d = 4", "e = 5"};
  std::vector<Case> cases;
  cases.push_back({"empty corpus", {}, 1, true, {}});
  cases.push_back({"only the longest run, not its left-extensible tail",
                   {make_prepared("/p/a.py", five), make_prepared("/p/b.py", five)},
                   4,
                   true,
                   {group(5, 5, {{0, 0}, {1, 0}})}});
  cases.push_back({"overlapping occurrences in one file",
                   {make_prepared("/p/a.py", {"x", "x", "x", "x"})},
                   2,
                   true,
                   {group(2, 2, {{0, 0}, {0, 2}})}});
  // With same_file false, every candidate lies in a.py alone, so nothing is reported.
  cases.push_back(
      {"same-file groups off", {make_prepared("/p/a.py", {"x", "x", "x", "x"})}, 2, false, {}});
  // The ")" line adds to a group's length but not to counted_lines, so the shared five-line run
  // has length 5 and counted 4.
  const Texts bracket = {"f(", "a", ")", "b", "c"};
  cases.push_back({"a bracket line lengthens but does not count",
                   {make_prepared("/p/a.py", bracket), make_prepared("/p/b.py", bracket)},
                   4,
                   true,
                   {group(5, 4, {{0, 0}, {1, 0}})}});
  // With min 5, the run's 4 counted lines fall short, and the shorter runs are left-extensible or
  // shorter still.
  cases.push_back({"bracket run below min-lines",
                   {make_prepared("/p/a.py", bracket), make_prepared("/p/b.py", bracket)},
                   5,
                   true,
                   {}});
  // "p q r" is followed by X and by the end of a.py, and by Y in b.py. So no extension applies,
  // and all three places form one group.
  cases.push_back({"three occurrences, two in one file",
                   {make_prepared("/p/a.py", {"p", "q", "r", "X", "p", "q", "r"}),
                    make_prepared("/p/b.py", {"p", "q", "r", "Y"})},
                   3,
                   true,
                   {group(3, 3, {{0, 0}, {0, 4}, {1, 0}})}});
  // "a b" follows h in a.py and b.py but starts c.py, so it is not left-extensible. Its c.py
  // occurrence lies outside the "h a b" group, so it survives as its own group.
  cases.push_back({"a file start stops the left extension",
                   {make_prepared("/p/a.py", {"h", "a", "b"}),
                    make_prepared("/p/b.py", {"h", "a", "b", "z"}),
                    make_prepared("/p/c.py", {"a", "b", "y"})},
                   2,
                   true,
                   {group(3, 3, {{0, 0}, {1, 0}}), group(2, 2, {{0, 1}, {1, 1}, {2, 0}})}});
  cases.push_back({"a segment start stops runs like a file start",
                   {make_prepared("/p/a.py", {"h", "a", "b"}, {1}),
                    make_prepared("/p/b.py", {"h", "a", "b", "z"})},
                   2,
                   true,
                   {group(2, 2, {{0, 1}, {1, 1}})}});
  // "y z" also occurs in c.py, outside every occurrence of the four-line group, so the shorter
  // group is not subsumed.
  cases.push_back({"an occurrence outside the longer group keeps the shorter one",
                   {make_prepared("/p/a.py", {"p", "x", "y", "z", "w", "q"}),
                    make_prepared("/p/b.py", {"r", "x", "y", "z", "w", "s"}),
                    make_prepared("/p/c.py", {"t", "y", "z", "u"})},
                   2,
                   true,
                   {group(4, 4, {{0, 1}, {1, 1}}), group(2, 2, {{0, 2}, {1, 2}, {2, 1}})}});
  cases.push_back({"a run inside every occurrence of a longer group is subsumed",
                   {make_prepared("/p/a.py", {"x", "b", "c", "y", "b", "c", "z"}),
                    make_prepared("/p/b.py", {"x", "b", "c", "y", "b", "c", "z"})},
                   2,
                   true,
                   {group(7, 7, {{0, 0}, {1, 0}})}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Corpus corpus = corpus_of(std::move(c.files));
    const auto groups = detect_duplicates(corpus, c.min_lines, c.same_file);
    ASSERT_TRUE(groups) << groups.error().message;
    // The whole list is compared, so a right group in the wrong position also fails.
    EXPECT_EQ(*groups, c.expected);
  }
}

TEST(DetectTest, Errors) {
  const Corpus corpus = corpus_of({make_prepared("/p/a.py", {"x", "y"})});
  const auto zero = detect_duplicates(corpus, 0, true);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().code, DetectError::MinLinesZero);
  EXPECT_EQ(format_detect_error(zero.error()), "min-lines must be at least 1");

  // Positions that make a repeated run jump between lines; the longest interval closes first
  // and its lowest rank is the shorter suffix, at position 2.
  Corpus broken = corpus_of(
      {make_prepared("/p/a.py", {"x", "y"}, {1}), make_prepared("/p/b.py", {"x", "y"}, {1})});
  // The tokens repeat with period 2, so the suffixes at positions 0 and 2 share six tokens. That
  // gives an interval of length 6, which passes min 4 and is then mapped through the overwritten
  // positions below.
  broken.tokens = {0, 1, 0, 1, 0, 1, 0, 1};
  broken.positions = {
      {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
  const auto unmapped = detect_duplicates(broken, 4, true);
  ASSERT_FALSE(unmapped);
  EXPECT_EQ(unmapped.error().code, DetectError::UnmappedPosition);
  EXPECT_EQ(format_detect_error(unmapped.error()),
            "corpus position 2 with length 6 does not map to a contiguous normalized source "
            "range");
}

// The groups straight from their definition: every repeated run of each length, the
// occurrences of its text without overlaps, the extension tests, then subsumption and order.
class Oracle {
 public:
  // Holds only a reference to the corpus, which must outlive run().
  Oracle(const Corpus& corpus, std::uint32_t min_lines, bool same_file)
      : corpus_(corpus), min_lines_(min_lines), same_file_(same_file) {}

  // Maps each sequence of line texts to every place where it starts, trying all starts and ends
  // inside each segment, so no run crosses a segment boundary. The cost is cubic in segment
  // length, which suits only the small corpora it is used on.
  Groups run() {
    std::map<Texts, std::vector<Place>> runs;
    for (std::uint32_t f = 0; f < corpus_.files.size(); ++f) {
      for (const Segment& s : corpus_.files[f].segments) {
        for (std::uint32_t start = s.start; start < s.end; ++start) {
          Texts texts;
          for (std::uint32_t l = start; l < s.end; ++l) {
            texts.push_back(text(f, l));
            // Each longer text from the same start gets its own map entry, so a place always
            // records where its run begins.
            runs[texts].push_back({f, start, s});
          }
        }
      }
    }
    Groups groups;
    for (const auto& [texts, places] : runs) {
      consider(static_cast<std::uint32_t>(texts.size()), places, groups);
    }
    // Subsumption needs longer groups first; the final order is by occurrence list, independent of
    // the map's text order.
    return order(subsume(order_longest_first(groups)));
  }

 private:
  // One start of a run, with the segment holding it so neighbours stop at that segment's edges.
  struct Place {
    std::uint32_t file;
    std::uint32_t line;
    Segment segment;
  };

  // Copies the normalized text of line `l` so it can serve as a map key and be compared.
  std::string text(std::uint32_t f, std::uint32_t l) const {
    const PreparedFile& file = corpus_.files[f];
    return std::string(file.line_text(file.lines[l]));
  }

  // The line before or after a place within its segment; none at a segment's edge.
  std::optional<std::string> neighbour(const Place& p, std::uint32_t length, bool before) const {
    if (before) {
      return p.line > p.segment.start ? std::optional(text(p.file, p.line - 1)) : std::nullopt;
    }
    const std::uint32_t after = p.line + length;
    return after < p.segment.end ? std::optional(text(p.file, after)) : std::nullopt;
  }

  // True only when the first place has a neighbour and every place has the same one. A place at a
  // segment edge gives nullopt, which never equals a text, so any edge blocks extension.
  bool same_neighbour(const std::vector<Place>& places, std::uint32_t length, bool before) const {
    const auto first = neighbour(places.front(), length, before);
    return first && std::all_of(places.begin(), places.end(), [&](const Place& p) {
             return neighbour(p, length, before) == first;
           });
  }

  // Turns one text's places into at most one group. The steps run in order: the early
  // right-extension test, sorting, greedy overlap removal, the two-occurrence and cross-file
  // checks, word-line counting, then both extension tests on the kept places.
  void consider(std::uint32_t length, std::vector<Place> places, Groups& groups) const {
    // Only texts whose occurrences differ in what follows form a run of their own; a text
    // always followed by the same line is the prefix of a longer one.
    if (places.size() < 2 || length < min_lines_ || same_neighbour(places, length, false)) {
      return;
    }
    // Sorting by file then line lets the greedy pass keep the earliest non-overlapping occurrence
    // in each file.
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
      return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    std::vector<Place> kept;
    for (const Place& p : places) {
      if (kept.empty() || kept.back().file != p.file || p.line >= kept.back().line + length) {
        kept.push_back(p);
      }
    }
    if (kept.size() < 2) {
      return;
    }
    // After sorting, the first and last kept places share a file only when all of them do, so one
    // comparison rejects single-file groups.
    if (!same_file_ && kept.front().file == kept.back().file) {
      return;
    }
    // counted_lines is taken from the first kept occurrence only.
    const auto& lines = corpus_.files[kept.front().file].lines;
    std::uint32_t counted = 0;
    for (std::uint32_t l = kept.front().line; l < kept.front().line + length; ++l) {
      counted += lines[l].has_word ? 1 : 0;
    }
    // The right test is repeated on the kept places because dropping overlaps can remove the only
    // places whose following line differed.
    if (counted < min_lines_ || same_neighbour(kept, length, true) ||
        same_neighbour(kept, length, false)) {
      return;
    }
    DuplicateGroup g;
    g.length = length;
    g.counted_lines = counted;
    for (const Place& p : kept) {
      g.occurrences.push_back({p.file, p.line, length});
    }
    groups.push_back(g);
  }

  // Compares occurrence lists lexicographically as (file, first line, length) tuples, so a list
  // that is a prefix of another sorts first.
  static bool list_less(const DuplicateGroup& a, const DuplicateGroup& b) {
    const auto key = [](const DuplicateGroup& g) {
      std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> k;
      for (const Occurrence& o : g.occurrences) {
        k.emplace_back(o.file, o.first_line, o.length);
      }
      return k;
    };
    return key(a) < key(b);
  }

  // Orders groups longest first, then by most counted lines, then by occurrence list; subsume
  // depends on the length order.
  static Groups order_longest_first(Groups groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
      if (a.length != b.length) {
        return a.length > b.length;
      }
      if (a.counted_lines != b.counted_lines) {
        return a.counted_lines > b.counted_lines;
      }
      return list_less(a, b);
    });
    return groups;
  }

  // Each inner occurrence must lie within some outer occurrence of the same file, with ends
  // compared as first line plus length.
  static bool inside(const DuplicateGroup& inner, const DuplicateGroup& outer) {
    return std::all_of(inner.occurrences.begin(), inner.occurrences.end(), [&](const auto& o) {
      return std::any_of(outer.occurrences.begin(), outer.occurrences.end(), [&](const auto& c) {
        return c.file == o.file && c.first_line <= o.first_line &&
               c.first_line + c.length >= o.first_line + o.length;
      });
    });
  }

  // Quadratic: each group is checked against every group kept before it. Only strictly longer ones
  // can drop it, so groups of equal length never subsume each other.
  static Groups subsume(const Groups& groups) {
    Groups result;
    for (const DuplicateGroup& g : groups) {
      const bool dropped = std::any_of(result.begin(), result.end(), [&](const auto& longer) {
        return longer.length > g.length && inside(g, longer);
      });
      if (!dropped) {
        result.push_back(g);
      }
    }
    return result;
  }

  // The final order compared against the engine: by occurrence list alone.
  static Groups order(Groups groups) {
    std::stable_sort(groups.begin(), groups.end(), list_less);
    return groups;
  }

  const Corpus& corpus_;
  std::uint32_t min_lines_;
  bool same_file_;
};

// Renders groups as "[len 5 counted 5 0:0 1:0] " for failure messages: one bracket per group, with
// file:line for each occurrence.
std::string describe(const Groups& groups) {
  std::string text;
  for (const DuplicateGroup& g : groups) {
    text += "[len " + std::to_string(g.length) + " counted " + std::to_string(g.counted_lines);
    for (const Occurrence& o : g.occurrences) {
      text += " " + std::to_string(o.file) + ":" + std::to_string(o.first_line);
    }
    text += "] ";
  }
  return text;
}

TEST(DetectTest, MatchesBruteForceOnRandomCorpora) {
  // Small alphabets make repeats frequent. ")" is drawn only when `letters` is 4, adding lines
  // that lengthen runs without counting.
  const Texts alphabet = {"a", "b", "c", ")"};
  // A fixed seed makes each failing round reproducible by the number in its trace.
  std::mt19937 random(4242);
  for (int round = 0; round < 1500; ++round) {
    std::vector<PreparedFile> files;
    const std::uint32_t file_count = 1 + random() % 4;
    const std::uint32_t letters = 1 + random() % 4;
    for (std::uint32_t f = 0; f < file_count; ++f) {
      // Each file has 0 to 12 lines, so empty files occur. Each line after the first starts a new
      // segment with chance 1 in 6.
      Texts texts(random() % 13);
      for (auto& t : texts) {
        t = alphabet[random() % letters];
      }
      std::vector<std::uint32_t> cuts;
      for (std::uint32_t i = 1; i < texts.size(); ++i) {
        if (random() % 6 == 0) {
          cuts.push_back(i);
        }
      }
      // The `_f` suffix keeps the paths distinct whatever the random prefix is.
      files.push_back(make_prepared(
          "/p/f" + std::to_string(random() % 100) + "_" + std::to_string(f) + ".py", texts, cuts));
    }
    const Corpus corpus = corpus_of(std::move(files));
    const std::uint32_t min_lines = 1 + random() % 3;
    // same_file is true in about two rounds out of three.
    const bool same_file = random() % 3 != 0;
    SCOPED_TRACE("round " + std::to_string(round));
    const auto groups = detect_duplicates(corpus, min_lines, same_file);
    ASSERT_TRUE(groups) << groups.error().message;
    const Groups expected = Oracle(corpus, min_lines, same_file).run();
    ASSERT_EQ(*groups, expected) << "got " << describe(*groups) << "\nwant " << describe(expected);
  }
}

// Copies of one file, copy k edited at line k: about n^2/2 groups, none inside another, which
// the subsumption pass must decide without comparing each with all longer ones. Bases whose
// lines repeat within a file give groups inside longer ones, with or without overlaps.
TEST(DetectTest, MatchesBruteForceOnStaggeredCopies) {
  struct Case {
    const char* name;
    std::uint32_t files;
    std::uint32_t period;  // the base file's line j is line j % period of a pattern
    bool marked;           // the last line of each period is a line of its own
    bool tail;             // every copy ends with a block, a line and the block again
    std::uint32_t min_lines;
  };
  // For example, "blocks of 3" (period 4, marked) gives v0 v1 v2 mark3 v0 v1 v2 mark7 and so on:
  // runs of three pattern lines split by marks that occur once per copy.
  const Case cases[] = {
      {"distinct lines", 12, 12, false, false, 1},
      {"distinct lines, min 3", 12, 12, false, false, 3},
      {"period 3", 12, 3, false, false, 1},
      {"period 4, min 2", 10, 4, false, false, 2},
      {"period 1", 9, 1, false, false, 1},
      {"blocks of 3", 12, 4, true, false, 1},
      {"blocks of 4, min 2", 14, 5, true, false, 2},
      {"distinct lines, repeated tail", 12, 12, false, true, 2},
      {"period 3, repeated tail", 10, 3, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PreparedFile> files;
    // Copy k replaces line k with a text unique to that copy, so any two copies differ in exactly
    // two lines.
    for (std::uint32_t k = 0; k < c.files; ++k) {
      Texts texts;
      for (std::uint32_t j = 0; j < c.files; ++j) {
        if (j == k) {
          texts.push_back("edit" + std::to_string(k));
        } else if (c.marked && j % c.period == c.period - 1) {
          texts.push_back("mark" + std::to_string(j));
        } else {
          texts.push_back("v" + std::to_string(j % c.period));
        }
      }
      if (c.tail) {
        // The appended block repeats within each copy around "end", adding groups whose
        // occurrences lie inside longer ones.
        texts.insert(texts.end(), {"t0", "t1", "t2", "end", "t0", "t1", "t2"});
      }
      // Numbering from 100 gives every path the same width, so the string order of the paths
      // matches k.
      files.push_back(make_prepared("/p/m" + std::to_string(100 + k) + ".py", texts));
    }
    const Corpus corpus = corpus_of(std::move(files));
    const auto groups = detect_duplicates(corpus, c.min_lines, true);
    ASSERT_TRUE(groups) << groups.error().message;
    const Groups expected = Oracle(corpus, c.min_lines, true).run();
    EXPECT_EQ(*groups, expected) << "got " << describe(*groups) << "\nwant " << describe(expected);
  }
}

// One block of distinct lines in two files, and beside it in one of them tables of a few
// values: the block's group reaches past every table line, while the table groups lie inside
// only a few longer table groups near them, which the search must still find.
TEST(DetectTest, MatchesBruteForceBesideOneLongBlock) {
  struct Case {
    const char* name;
    std::uint32_t block;
    std::uint32_t table;
    std::uint32_t values;
    std::uint32_t min_lines;
  };
  const Case cases[] = {
      {"two values", 30, 30, 2, 2},
      {"three values, min 3", 24, 40, 3, 3},
      {"block shorter than the tables", 6, 40, 2, 1},
      {"one value", 20, 15, 1, 2},
  };
  // A fixed seed makes the table contents, and any failure, reproducible.
  std::mt19937 random(1618);
  for (const Case& c : cases) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      Texts block;
      for (std::uint32_t i = 0; i < c.block; ++i) {
        // Block lines are all distinct, so the block's only repeat is its copy in g.py.
        block.push_back("u" + std::to_string(i) + " = " + std::to_string(i));
      }
      Texts texts = block;
      // The two tables draw values from base 0 and base 10 and never share a value line: "    0,"
      // never equals "    10,".
      for (const int base : {0, 10}) {
        texts.push_back("t" + std::to_string(base) + " = [");
        for (std::uint32_t i = 0; i < c.table; ++i) {
          texts.push_back("    " + std::to_string(base + random() % c.values) + ",");
        }
        texts.push_back("]");
      }
      // Only f.py holds the tables, so every table group is single-file and is reported only
      // because same_file is true.
      const Corpus corpus =
          corpus_of({make_prepared("/p/f.py", texts), make_prepared("/p/g.py", block)});
      const auto groups = detect_duplicates(corpus, c.min_lines, true);
      ASSERT_TRUE(groups) << groups.error().message;
      const Groups expected = Oracle(corpus, c.min_lines, true).run();
      ASSERT_EQ(*groups, expected)
          << "got " << describe(*groups) << "\nwant " << describe(expected);
    }
  }
}

// Lines built from runs: one line repeated, a pattern of 2 to 40 lines repeated, lines found
// nowhere else, a few random letters. Long runs make intervals of hundreds of suffixes that
// the builder walks by position; distinct lines between runs put the next kept occurrence
// far away.
Texts repetitive_lines(std::mt19937& random, std::uint32_t& unique) {
  // ")" and "d" appear only in the repeated patterns; the random-letter pieces draw from the first
  // three entries.
  const Texts alphabet = {"a", "b", "c", ")", "d"};
  Texts texts;
  const std::uint32_t pieces = 1 + random() % 4;
  for (std::uint32_t piece = 0; piece < pieces; ++piece) {
    // Each piece is, with chance 1 in 4 each: one line repeated, a repeated pattern, unique lines,
    // or random letters.
    const std::uint32_t kind = random() % 4;
    if (kind == 0 || kind == 1) {
      // Period is 1 for kind 0; otherwise it is 2 to 40 with chance 1 in 4, else 2 to 5.
      const std::uint32_t period =
          kind == 0 ? 1 : (random() % 4 == 0 ? 2 + random() % 39 : 2 + random() % 4);
      Texts pattern(period);
      for (auto& t : pattern) {
        t = alphabet[random() % alphabet.size()];
      }
      // A run of 1 to 220 lines, so a pattern may stop anywhere in its cycle.
      const std::uint32_t length = 1 + random() % 220;
      for (std::uint32_t i = 0; i < length; ++i) {
        texts.push_back(pattern[i % period]);
      }
    } else if (kind == 2) {
      const std::uint32_t length = 1 + random() % 50;
      for (std::uint32_t i = 0; i < length; ++i) {
        // `unique` belongs to the caller and is shared across files, so these lines are distinct
        // across the whole corpus.
        texts.push_back("u" + std::to_string(unique++));
      }
    } else {
      const std::uint32_t length = 1 + random() % 20;
      for (std::uint32_t i = 0; i < length; ++i) {
        texts.push_back(alphabet[random() % 3]);
      }
    }
  }
  return texts;
}

TEST(DetectTest, MatchesSortingEveryIntervalOnRepetitiveCorpora) {
  std::mt19937 random(977);
  for (int round = 0; round < 600; ++round) {
    std::vector<PreparedFile> files;
    std::uint32_t unique = 0;
    const std::uint32_t file_count = 1 + random() % 4;
    for (std::uint32_t f = 0; f < file_count; ++f) {
      const Texts texts = repetitive_lines(random, unique);
      std::vector<std::uint32_t> cuts;
      for (std::uint32_t i = 1; i < texts.size(); ++i) {
        // Cuts come with chance 1 in 90, so long runs mostly stay inside one segment.
        if (random() % 90 == 0) {
          cuts.push_back(i);
        }
      }
      files.push_back(make_prepared("/p/f" + std::to_string(f) + ".py", texts, cuts));
    }
    const Corpus corpus = corpus_of(std::move(files));
    // min-lines ranges up to 40, well past many pieces, so both sparse and dense results are
    // checked.
    const std::uint32_t min_lines_choices[] = {1, 2, 3, 4, 6, 10, 40};
    const std::uint32_t min_lines = min_lines_choices[random() % 7];
    const bool same_file = random() % 4 != 0;
    SCOPED_TRACE("round " + std::to_string(round));
    const auto groups = detect_duplicates(corpus, min_lines, same_file);
    ASSERT_TRUE(groups) << groups.error().message;
    // The reference sorts every interval and serves as the expected result here.
    const auto expected = detect_oracle::detect_duplicates(corpus, min_lines, same_file);
    ASSERT_TRUE(expected) << expected.error().message;
    ASSERT_EQ(*groups, *expected) << "got " << describe(*groups) << "\nwant "
                                  << describe(*expected);
  }
}

// Runs long enough that their intervals hold hundreds of suffixes, which are walked position
// by position instead of sorted.
TEST(DetectTest, MatchesSortingEveryIntervalOnLongRuns) {
  std::mt19937 random(47);
  const Texts alphabet = {"a", "b", "c"};
  for (int round = 0; round < 40; ++round) {
    std::vector<PreparedFile> files;
    const std::uint32_t file_count = 1 + random() % 2;
    for (std::uint32_t f = 0; f < file_count; ++f) {
      Texts texts;
      const std::uint32_t period = 1 + random() % 3;
      Texts pattern(period);
      for (auto& t : pattern) {
        t = alphabet[random() % alphabet.size()];
      }
      // Each file has 300 to 999 lines of a pattern with period 1 to 3. About one line in 150
      // becomes "x" plus its index, unique within the file, which breaks the run.
      const std::uint32_t length = 300 + random() % 700;
      for (std::uint32_t i = 0; i < length; ++i) {
        texts.push_back(random() % 150 == 0 ? "x" + std::to_string(i) : pattern[i % period]);
      }
      files.push_back(make_prepared("/p/f" + std::to_string(f) + ".py", texts));
    }
    const Corpus corpus = corpus_of(std::move(files));
    const std::uint32_t min_lines = 1 + random() % 6;
    const bool same_file = random() % 4 != 0;
    SCOPED_TRACE("round " + std::to_string(round));
    const auto groups = detect_duplicates(corpus, min_lines, same_file);
    ASSERT_TRUE(groups) << groups.error().message;
    const auto expected = detect_oracle::detect_duplicates(corpus, min_lines, same_file);
    ASSERT_TRUE(expected) << expected.error().message;
    ASSERT_EQ(*groups, *expected) << "got " << describe(*groups) << "\nwant "
                                  << describe(*expected);
  }
}

// Corpora large enough that the intervals are searched on several threads, each taking
// ranges of ranks: the groups, and the first failure of a damaged corpus, must be those of
// one thread.
TEST(DetectTest, ThreadsChangeNothing) {
  std::mt19937 random(8128);
  for (int round = 0; round < 6; ++round) {
    std::vector<PreparedFile> files;
    std::uint32_t unique = 0;
    for (std::uint32_t f = 0; f < 400; ++f) {
      files.push_back(
          make_prepared("/p/f" + std::to_string(f) + ".py", repetitive_lines(random, unique)));
    }
    Corpus corpus = corpus_of(std::move(files));
    // Rounds 2 and 5 shift 20 random lines; the same position may be picked more than once.
    if (round % 3 == 2) {
      // Lines that jump: the layout no longer holds and some intervals fail to map.
      for (int k = 0; k < 20; ++k) {
        corpus.positions[random() % corpus.positions.size()].line += 1;
      }
    }
    const std::uint32_t min_lines = 1 + random() % 6;
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(corpus.tokens.size()) +
                 " tokens");
    // The fourth argument is the thread count; one thread is the baseline.
    const auto serial = detect_duplicates(corpus, min_lines, true, 1);
    for (const std::uint64_t threads : {2, 3, 8}) {
      const auto parallel = detect_duplicates(corpus, min_lines, true, threads);
      // Success must agree. On failure the messages, which give position and length, must match,
      // so every thread count reports the same first error.
      ASSERT_EQ(parallel.has_value(), serial.has_value()) << threads << " threads";
      if (serial) {
        EXPECT_EQ(*parallel, *serial) << threads << " threads";
      } else {
        EXPECT_EQ(parallel.error().message, serial.error().message) << threads << " threads";
      }
    }
  }
}

// Corpora put together by hand can break the layout that the position walk relies on; they
// must still give the groups, or the first error, that sorting every interval gives.
TEST(DetectTest, MatchesSortingEveryIntervalOnDamagedCorpora) {
  std::mt19937 random(31);
  for (int round = 0; round < 400; ++round) {
    std::vector<PreparedFile> files;
    std::uint32_t unique = 0;
    const std::uint32_t file_count = 1 + random() % 3;
    for (std::uint32_t f = 0; f < file_count; ++f) {
      files.push_back(
          make_prepared("/p/f" + std::to_string(f) + ".py", repetitive_lines(random, unique)));
    }
    Corpus corpus = corpus_of(std::move(files));
    // Each round applies one change at one random index, of one of four kinds.
    const std::size_t at = random() % corpus.tokens.size();
    switch (random() % 4) {
      case 0:
        // Shifts a line by 1 to 3, so runs through this position no longer map to consecutive
        // lines.
        corpus.positions[at].line += 1 + random() % 3;
        break;
      case 1:
        // Flips the tag between 0 and 1; the reference's locate accepts only tag 1 at both ends.
        corpus.positions[at].tag = 1 - corpus.positions[at].tag;
        break;
      case 2:
        // Copies another token here, which can create repeats that the positions do not back.
        corpus.tokens[at] = corpus.tokens[random() % corpus.tokens.size()];
        break;
      default:
        // Sets a file index from 0 to 3, possibly past the file count or differing from its
        // neighbours' file.
        corpus.positions[at].file = random() % 4;
        break;
    }
    const std::uint32_t min_lines = 1 + random() % 5;
    const bool same_file = random() % 4 != 0;
    SCOPED_TRACE("round " + std::to_string(round));
    const auto groups = detect_duplicates(corpus, min_lines, same_file);
    const auto expected = detect_oracle::detect_duplicates(corpus, min_lines, same_file);
    // Failure must agree in both code and message, not just in occurring.
    ASSERT_EQ(groups.has_value(), expected.has_value());
    if (expected) {
      ASSERT_EQ(*groups, *expected)
          << "got " << describe(*groups) << "\nwant " << describe(*expected);
    } else {
      EXPECT_EQ(groups.error().code, expected.error().code);
      EXPECT_EQ(groups.error().message, expected.error().message);
    }
  }
}

}  // namespace
}  // namespace tawn::engine
