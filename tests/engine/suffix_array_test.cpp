/*
 * Checks build_suffix_array and build_lcp_array on hand-worked cases, on random small-alphabet
 * sequences against a comparison sort and a direct count of shared prefixes, and on long
 * repetitive sequences where the LCP built on several threads must equal the one built on one
 * thread. It also checks that build_lcp_array refuses a suffix array of the wrong length, with a
 * position at or past the token count, or with a repeated position, reporting the first fault in
 * rank order.
 */
#include "engine/suffix_array.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::engine {
namespace {

using Array = std::vector<std::uint32_t>;

TEST(SuffixArrayTest, WorkedExamples) {
  struct Case {
    const char* name;
    Array tokens;
    Array suffix_array;
    Array lcp;
  };
  // In the alternating case the suffixes at 3 (0), 1 (0 1 0), 2 (1 0) and 0 (1 0 1 0) sort so that
  // a suffix that is a prefix of another comes first, and each LCP entry is the length shared with
  // the suffix one rank earlier, giving 0, 1, 0, 2; the sparse case shows identifiers are ordered
  // by their values however far apart they are.
  const Case cases[] = {
      {"empty", {}, {}, {}},
      {"single", {7}, {0}, {0}},
      {"all equal", {5, 5, 5}, {2, 1, 0}, {0, 1, 2}},
      {"alternating", {1, 0, 1, 0}, {3, 1, 2, 0}, {0, 1, 0, 2}},
      {"all distinct", {3, 0, 4, 1, 2}, {1, 3, 4, 0, 2}, {0, 0, 0, 0, 0}},
      {"sparse identifiers", {0xFFFFFFFFU, 9, 0xFFFFFFFFU}, {1, 2, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sa = build_suffix_array(c.tokens);
    ASSERT_TRUE(sa);
    EXPECT_EQ(*sa, c.suffix_array);
    const auto lcp = build_lcp_array(c.tokens, *sa);
    ASSERT_TRUE(lcp);
    EXPECT_EQ(*lcp, c.lcp);
  }
}

TEST(SuffixArrayTest, LcpRejectsInconsistentArrays) {
  struct Case {
    const char* name;
    Array suffix_array;
    SuffixArrayError code;
    std::string message;
  };
  const Array tokens = {1, 0, 1};
  // In the last case rank 1 repeats position 2 before rank 2 holds the out-of-range 9, so the
  // duplicate is what gets reported.
  const Case cases[] = {
      {"too short",
       {0, 1},
       SuffixArrayError::LengthMismatch,
       "suffix array length 2 does not match token length 3"},
      {"position equal to n",
       {1, 3, 0},
       SuffixArrayError::PositionOutOfRange,
       "suffix array position 3 is outside corpus length 3"},
      {"repeated position",
       {1, 1, 0},
       SuffixArrayError::DuplicatePosition,
       "suffix array contains duplicate position 1"},
      {"first failure in rank order wins",
       {2, 2, 9},
       SuffixArrayError::DuplicatePosition,
       "suffix array contains duplicate position 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lcp = build_lcp_array(tokens, c.suffix_array);
    ASSERT_FALSE(lcp);
    EXPECT_EQ(lcp.error().code, c.code);
    EXPECT_EQ(format_suffix_array_error(lcp.error()), c.message);
  }
}

// Random sequences over small alphabets (long repeats, many doubling rounds), sometimes with
// unique separators as the corpus has them, against a plain sort of the suffixes.
TEST(SuffixArrayTest, MatchesComparisonSortOnRandomSequences) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = random() % 60;
    const std::uint32_t alphabet = 1 + random() % 4;
    const bool separators = random() % 2 == 0;
    Array tokens(n);
    std::uint32_t next_separator = 100;
    for (auto& token : tokens) {
      // Separators count up from 100, above every alphabet token, and each occurs once, like the
      // corpus's per-segment separators.
      token = separators && random() % 7 == 0 ? next_separator++ : random() % alphabet;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    Array expected(n);
    std::iota(expected.begin(), expected.end(), 0U);
    // lexicographical_compare ranks a proper prefix first, which is the order the worked examples
    // expect for a shorter suffix.
    std::sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::lexicographical_compare(
          tokens.begin() + a, tokens.end(), tokens.begin() + b, tokens.end());
    });
    const auto sa = build_suffix_array(tokens);
    ASSERT_TRUE(sa);
    ASSERT_EQ(*sa, expected);
    const auto lcp = build_lcp_array(tokens, *sa);
    ASSERT_TRUE(lcp);
    // Rank 0 has no predecessor, so its entry is not compared.
    for (std::size_t r = 1; r < n; ++r) {
      const auto a = tokens.begin() + expected[r - 1];
      const auto b = tokens.begin() + expected[r];
      const auto shared = std::mismatch(a, tokens.end(), b, tokens.end()).first - a;
      ASSERT_EQ((*lcp)[r], static_cast<std::uint32_t>(shared)) << "rank " << r;
    }
  }
}

// Sequences long enough that the LCP entries are filled on several threads, each from its own
// run of text positions; long repeats make the lengths carried across a run's start matter.
TEST(SuffixArrayTest, LcpOnThreadsMatchesOneThread) {
  std::mt19937 random(77);
  for (int round = 0; round < 4; ++round) {
    Array tokens;
    const std::uint32_t alphabet = 2 + random() % 5;
    Array block(1 + random() % 5000);
    for (auto& token : block) {
      token = random() % alphabet;
    }
    // Copies of one block of up to 5000 tokens, mixed with single tokens, give long repeats across
    // 400000 or more tokens.
    while (tokens.size() < 400000) {
      if (random() % 2 == 0) {
        tokens.insert(tokens.end(), block.begin(), block.end());
      } else {
        tokens.push_back(random() % alphabet);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const auto sa = build_suffix_array(tokens);
    ASSERT_TRUE(sa);
    // The third argument is the thread count; the one-thread result is the reference each threaded
    // run must match entry for entry.
    const auto serial = build_lcp_array(tokens, *sa, 1);
    ASSERT_TRUE(serial);
    for (const std::uint64_t threads : {2, 3, 8}) {
      const auto parallel = build_lcp_array(tokens, *sa, threads);
      ASSERT_TRUE(parallel);
      EXPECT_EQ(*parallel, *serial) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace tawn::engine
