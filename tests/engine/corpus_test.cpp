/*
 * Tests build_corpus and CorpusBuilder, which turn prepared files into one token stream. The
 * expected values show the rules: files sort by path component, and each distinct line text gets
 * an identifier in order of first appearance. Each segment is followed by a separator token;
 * separators are numbered upward from distinct and each is unique. positions runs parallel to
 * tokens, giving each token's tag, file index and line. The builder, fed files one at a time in
 * any order and with any size hint, must match build_corpus exactly, errors included.
 */
#include "engine/corpus.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/prepared_fixture.h"

namespace tawn::engine {
namespace {

using test::make_prepared;
using Tokens = std::vector<std::uint32_t>;

TEST(CorpusTest, TokensAndDistinct) {
  struct Case {
    const char* name;
    std::vector<PreparedFile> files;
    Tokens tokens;
    std::uint32_t distinct;
  };
  std::vector<Case> cases;
  cases.push_back({"no files", {}, {}, 0});
  // a.py adds nothing. b.py's x gets 0, and its separator gets 1, the first identifier after
  // distinct 1.
  cases.push_back({"file without lines adds no separator",
                   {make_prepared("/p/a.py", {}), make_prepared("/p/b.py", {"x"})},
                   {0, 1},
                   1});
  // b.py is given first but a.py comes first: x=0, separator 2, then y=1, separator 3.
  cases.push_back({"different texts, files in path order",
                   {make_prepared("/p/b.py", {"y"}), make_prepared("/p/a.py", {"x"})},
                   {0, 2, 1, 3},
                   2});
  cases.push_back({"equal texts share an identifier",
                   {make_prepared("/p/a.py", {"x"}), make_prepared("/p/b.py", {"x"})},
                   {0, 1, 0, 2},
                   1});
  // Segment boundary 3 splits five lines into [0,3) and [3,5). a, b and c get 0, 1 and 2, then
  // separator 4. The repeated a reuses 0, d gets 3, then separator 5.
  cases.push_back({"separator after every segment",
                   {make_prepared("/p/a.py", {"a", "b", "c", "a", "d"}, {3})},
                   {0, 1, 2, 4, 0, 3, 5},
                   4});
  // As bytes, '-' sorts before '/', so plain text order would put a-b.py first. By component, "a"
  // sorts before "a-b.py", so a/b.py comes first and early gets 0.
  cases.push_back({"component order, not text order",
                   {make_prepared("/p/a-b.py", {"late"}), make_prepared("/p/a/b.py", {"early"})},
                   {0, 2, 1, 3},
                   2});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto corpus = build_corpus(std::move(c.files));
    ASSERT_TRUE(corpus) << corpus.error().message;
    EXPECT_EQ(corpus->tokens, c.tokens);
    EXPECT_EQ(corpus->distinct, c.distinct);
    // positions holds one entry per token, separators included.
    ASSERT_EQ(corpus->positions.size(), c.tokens.size());
  }
}

TEST(CorpusTest, PositionsAndOwnership) {
  auto corpus =
      build_corpus({make_prepared("/p/z.py", {"q", "r"}, {1}), make_prepared("/p/m.py", {"r"})});
  ASSERT_TRUE(corpus);
  ASSERT_EQ(corpus->files.size(), 2U);
  EXPECT_EQ(corpus->files[0].path, "/p/m.py");
  EXPECT_EQ(corpus->files[1].path, "/p/z.py");
  // m.py: r, sep; z.py: q, sep, r, sep
  EXPECT_EQ(corpus->tokens, (Tokens{0, 2, 1, 3, 0, 4}));
  // Tag 1 marks a line token, carrying its file index and line; every separator is all zeros. For
  // example, z.py's second line, r, is {1, 1, 1}.
  const std::vector<std::vector<std::uint32_t>> expected = {
      {1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const TokenPosition& at = corpus->positions[i];
    EXPECT_EQ((std::vector<std::uint32_t>{at.tag, at.file, at.line}), expected[i]);
  }
}

TEST(CorpusTest, TextsCompareAsBytesNotPrefixes) {
  // Many texts force the interning table to grow; prefixes and near-equal texts must stay
  // apart and repeats must find their first identifier again after growth.
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) {
    texts.push_back("line " + std::to_string(i));
  }
  std::vector<std::string> again = {"line 4999", "line 0", "line", "line 00"};
  auto corpus = build_corpus({make_prepared("/p/a.py", texts), make_prepared("/p/b.py", again)});
  ASSERT_TRUE(corpus);
  EXPECT_EQ(corpus->distinct, 5002U);
  // b.py's tokens start after a.py's 5000 line tokens and its one separator.
  const std::size_t b = texts.size() + 1;
  EXPECT_EQ(corpus->tokens[b], 4999U);
  EXPECT_EQ(corpus->tokens[b + 1], 0U);
  EXPECT_EQ(corpus->tokens[b + 2], 5000U);
  EXPECT_EQ(corpus->tokens[b + 3], 5001U);
}

// Everything a corpus holds, for comparing two of them.
std::vector<std::string> describe(const Corpus& corpus) {
  // Flattening everything into a list of lines makes a mismatch show the first differing entry.
  std::vector<std::string> parts = {"distinct " + std::to_string(corpus.distinct)};
  for (const PreparedFile& file : corpus.files) {
    parts.push_back("file " + file.path.string());
  }
  for (std::size_t i = 0; i < corpus.tokens.size(); ++i) {
    const TokenPosition& at = corpus.positions[i];
    parts.push_back(std::to_string(corpus.tokens[i]) + " " + std::to_string(at.tag) + " " +
                    std::to_string(at.file) + " " + std::to_string(at.line));
  }
  return parts;
}

// Feeds files to CorpusBuilder one at a time, in the order given; finish is called on the moved
// builder.
Result<Corpus, CorpusError> build_one_by_one(std::vector<PreparedFile> files) {
  CorpusBuilder builder;
  for (PreparedFile& file : files) {
    builder.add(std::move(file));
  }
  return std::move(builder).finish();
}

TEST(CorpusTest, BuilderAgreesWithBuildCorpus) {
  // Many short files in path order: short texts live inside their strings, which move as
  // the builder's list grows, and repeats across files must still find their identifier.
  std::vector<PreparedFile> in_order;
  for (int i = 0; i < 300; ++i) {
    // Zero-padded to three digits, so path order is numeric order: f000 through f299.
    const std::string name =
        "/p/f" + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i) + ".py";
    // i % 7 repeats first lines across files, while y and z repeat in every file.
    in_order.push_back(make_prepared(name, {"x" + std::to_string(i % 7), "y", "z"}, {1}));
  }
  std::vector<PreparedFile> shuffled = in_order;
  // Swapping two files checks that the builder sorts by path just as build_corpus does.
  std::swap(shuffled[3], shuffled[200]);
  std::vector<std::vector<PreparedFile>> cases = {{}, in_order, shuffled};
  for (auto& files : cases) {
    SCOPED_TRACE(files.size());
    auto expected = build_corpus(files);
    auto built = build_one_by_one(std::move(files));
    ASSERT_TRUE(expected);
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(describe(*built), describe(*expected));
  }
}

TEST(CorpusTest, BuilderSizeHintChangesNothing) {
  // Hints below, at and far above the real size, and one given after files have arrived,
  // when the table already holds texts that a resized table would lose.
  std::vector<PreparedFile> files;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "/p/g" + std::to_string(10 + i) + ".py";
    files.push_back(
        make_prepared(name, {"a" + std::to_string(i % 5), "b", "c" + std::to_string(i)}, {2}));
  }
  const auto expected = build_corpus(files);
  ASSERT_TRUE(expected);
  // Hints of 0, 3 and 2^20, each given either before the first file or after seven files.
  for (const std::uint64_t hint : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{1} << 20}) {
    for (const std::size_t hinted_after : {std::size_t{0}, std::size_t{7}}) {
      SCOPED_TRACE(std::to_string(hint) + " after " + std::to_string(hinted_after));
      CorpusBuilder builder;
      for (std::size_t f = 0; f < files.size(); ++f) {
        // With hinted_after 7, reserve comes after seven files are interned, and it must not lose
        // their identifiers.
        if (f == hinted_after) {
          builder.reserve(hint);
        }
        builder.add(files[f]);
      }
      const auto built = std::move(builder).finish();
      ASSERT_TRUE(built) << built.error().message;
      EXPECT_EQ(describe(*built), describe(*expected));
    }
  }
}

TEST(CorpusTest, BuilderReportsTheErrorBuildCorpusReports) {
  // In path order a bad line range comes first, but duplicate paths are checked before any
  // line is interned.
  PreparedFile past_end = make_prepared("/p/a.py", {"ab"});
  past_end.lines[0].end = 9;
  std::vector<PreparedFile> files;
  files.push_back(std::move(past_end));
  files.push_back(make_prepared("/p/b.py", {"x"}));
  files.push_back(make_prepared("/p/b.py", {"y"}));
  const auto built = build_one_by_one(std::move(files));
  ASSERT_FALSE(built);
  EXPECT_EQ(format_corpus_error(built.error()), "duplicate prepared file path: \"/p/b.py\"");
}

// A five-line file whose segments are replaced by the caller's, for the partition errors.
PreparedFile with_segments(std::vector<Segment> segments) {
  PreparedFile file = make_prepared("/p/s.py", {"a", "b", "c", "d", "e"});
  file.segments = std::move(segments);
  return file;
}

TEST(CorpusTest, Errors) {
  struct Case {
    const char* name;
    std::vector<PreparedFile> files;
    CorpusError code;
    std::string message;
  };
  // The partition error prints the same message for every kind of bad segment list.
  const std::string partition =
      "\"/p/s.py\": normalized segments do not form an exact partition of 5 normalized lines";
  std::vector<Case> cases;
  cases.push_back({"same path twice",
                   {make_prepared("/p/a.py", {"x"}), make_prepared("/p/a.py", {"y"})},
                   CorpusError::DuplicatePath,
                   "duplicate prepared file path: \"/p/a.py\""});
  // "/p/./a.py" names the same file as "/p/a.py". The message quotes the path as written.
  cases.push_back({"same path with a redundant dot",
                   {make_prepared("/p/./a.py", {"x"}), make_prepared("/p/a.py", {"y"})},
                   CorpusError::DuplicatePath,
                   "duplicate prepared file path: \"/p/./a.py\""});
  cases.push_back(
      {"gap", {with_segments({{0, 2}, {3, 5}})}, CorpusError::SegmentPartition, partition});
  cases.push_back(
      {"overlap", {with_segments({{0, 3}, {2, 5}})}, CorpusError::SegmentPartition, partition});
  cases.push_back(
      {"ends short", {with_segments({{0, 4}})}, CorpusError::SegmentPartition, partition});
  // A zero-length segment breaks the partition even though [0,5) covers every line.
  cases.push_back({"empty segment",
                   {with_segments({{0, 0}, {0, 5}})},
                   CorpusError::SegmentPartition,
                   partition});
  cases.push_back({"no segments", {with_segments({})}, CorpusError::SegmentPartition, partition});
  // The quote in the path comes back escaped inside the quoted path of the message.
  PreparedFile past_end = make_prepared("/p/q\".py", {"ab"});
  past_end.lines[0].end = 9;
  cases.push_back({"line past the text",
                   {std::move(past_end)},
                   CorpusError::LineOutsideBuffer,
                   "\"/p/q\\\".py\": normalized line range 0..9 is outside the normalized source "
                   "buffer"});
  // start 2 after end 1 is refused, though both lie inside the two-byte text.
  PreparedFile reversed = make_prepared("/p/r.py", {"ab"});
  reversed.lines[0].start = 2;
  reversed.lines[0].end = 1;
  cases.push_back({"reversed range",
                   {std::move(reversed)},
                   CorpusError::LineOutsideBuffer,
                   "\"/p/r.py\": normalized line range 2..1 is outside the normalized source "
                   "buffer"});
  // A single two-byte character. An end of 1 splits it, so the range is refused although 1 lies
  // within the buffer.
  PreparedFile split_char = make_prepared("/p/u.py", {"\xc3\xa9"});
  split_char.lines[0].end = 1;
  cases.push_back({"range inside a character",
                   {std::move(split_char)},
                   CorpusError::LineOutsideBuffer,
                   "\"/p/u.py\": normalized line range 0..1 is outside the normalized source "
                   "buffer"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto corpus = build_corpus(std::move(c.files));
    ASSERT_FALSE(corpus);
    EXPECT_EQ(corpus.error().code, c.code);
    EXPECT_EQ(format_corpus_error(corpus.error()), c.message);
  }
}

}  // namespace
}  // namespace tawn::engine
