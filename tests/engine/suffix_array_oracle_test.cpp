// Induced sorting against prefix doubling, an independent construction of the same unique
// suffix array, over the shapes that stress it: long equal runs and periods (deep LMS
// recursion), corpus-like sequences with unique separators, sparse identifiers.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/prefix_doubling.h"
#include "engine/suffix_array.h"

namespace tawn::engine {
namespace {

using Array = std::vector<std::uint32_t>;
using Random = std::mt19937;

std::size_t length_up_to(Random& random, std::size_t limit) {
  return random() % (limit + 1);
}

Array uniform(Random& random, std::size_t n, std::uint64_t alphabet) {
  Array tokens(n);
  for (auto& token : tokens) {
    token = static_cast<std::uint32_t>(random() % alphabet);
  }
  return tokens;
}

// Runs of one identifier (up to `longest` long) over a small alphabet.
Array equal_runs(Random& random, std::size_t n, std::size_t longest) {
  Array tokens;
  while (tokens.size() < n) {
    const std::uint32_t token = random() % 3;
    tokens.insert(tokens.end(), std::min(1 + random() % longest, n - tokens.size()), token);
  }
  return tokens;
}

// A random word of `period` identifiers repeated, sometimes with one identifier changed.
Array periodic(Random& random, std::size_t n, std::size_t period) {
  const Array word = uniform(random, period, 1 + random() % 4);
  Array tokens(n);
  for (std::size_t i = 0; i < n; ++i) {
    tokens[i] = word[i % period];
  }
  if (n > 0 && random() % 2 == 0) {
    tokens[random() % n] = 4;
  }
  return tokens;
}

// The Fibonacci word over {0, 1}: every level of the LMS reduction is again nearly periodic,
// so the recursion goes as deep as it can.
Array fibonacci_word(std::size_t n) {
  Array previous = {0};
  Array word = {0, 1};
  while (word.size() < n) {
    Array next = word;
    next.insert(next.end(), previous.begin(), previous.end());
    previous = std::move(word);
    word = std::move(next);
  }
  word.resize(n);
  return word;
}

// What the corpus builds: segments of line identifiers, with blocks copied between segments
// and lines such as "pass" everywhere, each segment followed by its own separator `distinct`
// + k.
Array corpus_like(Random& random, std::size_t segments, std::uint32_t distinct) {
  std::vector<Array> body(segments);
  for (Array& segment : body) {
    const std::size_t lines = 1 + random() % 40;
    while (segment.size() < lines) {
      if (random() % 3 == 0) {
        const std::uint32_t block = random() % 8;
        for (std::uint32_t i = 0; i < 5; ++i) {
          segment.push_back((block * 5 + i) % distinct);
        }
      } else {
        segment.push_back(random() % 4 == 0 ? 0 : random() % distinct);
      }
    }
  }
  Array tokens;
  for (std::size_t k = 0; k < segments; ++k) {
    tokens.insert(tokens.end(), body[k].begin(), body[k].end());
    tokens.push_back(distinct + static_cast<std::uint32_t>(k));
  }
  return tokens;
}

Array sparse(Random& random, std::size_t n) {
  const Array values = {0, 1, 0x7FFFFFFFU, 0xFFFFFFFEU, 0xFFFFFFFFU};
  Array tokens(n);
  for (auto& token : tokens) {
    token = random() % 2 == 0 ? values[random() % values.size()] : random();
  }
  return tokens;
}

void expect_same_as_prefix_doubling(const Array& tokens) {
  const auto sa = build_suffix_array(tokens);
  ASSERT_TRUE(sa);
  ASSERT_EQ(*sa, testing::prefix_doubling_suffix_array(tokens)) << "length " << tokens.size();
}

TEST(SuffixArrayOracleTest, MatchesPrefixDoublingOnRandomShapes) {
  struct Shape {
    const char* name;
    int rounds;
    std::function<Array(Random&)> make;
  };
  const Shape shapes[] = {
      {"empty and one element",
       20,
       [](Random& r) { return uniform(r, r() % 2, r() % 2 == 0 ? 3 : 0x100000000ULL); }},
      {"alphabet of 1 to 4",
       300,
       [](Random& r) { return uniform(r, length_up_to(r, 300), 1 + r() % 4); }},
      {"alphabet near the length",
       200,
       [](Random& r) {
         const std::size_t n = 2 + length_up_to(r, 500);
         return uniform(r, n, n - r() % 2);  // largest identifier n - 1 or n - 2
       }},
      {"alphabet above the length",
       100,
       [](Random& r) {
         const std::size_t n = 1 + length_up_to(r, 500);
         return uniform(r, n, n + 1 + r() % 3);
       }},
      {"sparse 32-bit identifiers", 100, [](Random& r) { return sparse(r, length_up_to(r, 300)); }},
      {"equal runs",
       200,
       [](Random& r) { return equal_runs(r, length_up_to(r, 400), 1 + r() % 60); }},
      {"one long run", 20, [](Random& r) { return Array(length_up_to(r, 3000), r() % 5); }},
      {"periodic", 200, [](Random& r) { return periodic(r, length_up_to(r, 600), 1 + r() % 7); }},
      {"corpus-like with separators",
       100,
       [](Random& r) { return corpus_like(r, 1 + r() % 30, 1 + r() % 50); }},
  };
  Random random(20261215);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (int round = 0; round < shape.rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      expect_same_as_prefix_doubling(shape.make(random));
    }
  }
}

// Large inputs of the shapes that recurse deepest or longest, where a fault in the reduced
// sequence's layout (it shares the result array) would surface.
TEST(SuffixArrayOracleTest, MatchesPrefixDoublingOnLargeRepetitiveInputs) {
  Random random(7);
  struct Case {
    const char* name;
    Array tokens;
  };
  const Case cases[] = {
      {"fibonacci word", fibonacci_word(300000)},
      {"all equal", Array(200000, 9)},
      {"period 3 with a break", periodic(random, 200000, 3)},
      {"long equal runs", equal_runs(random, 200000, 5000)},
      {"corpus-like", corpus_like(random, 5000, 2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_as_prefix_doubling(c.tokens);
  }
}

}  // namespace
}  // namespace tawn::engine
