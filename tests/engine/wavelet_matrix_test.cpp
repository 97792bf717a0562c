#include "engine/wavelet_matrix.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::engine {
namespace {

std::optional<std::uint32_t> next_value_by_scan(const std::vector<std::uint32_t>& values,
                                                std::size_t begin,
                                                std::size_t end,
                                                std::uint64_t bound) {
  std::optional<std::uint32_t> best;
  for (std::size_t i = begin; i < end; ++i) {
    if (values[i] >= bound && (!best || values[i] < *best)) {
      best = values[i];
    }
  }
  return best;
}

// Every range and bound of small sequences, and random ones of larger sequences whose values
// are sparse (as the positions of some of a corpus's suffixes are), agree with a scan.
TEST(WaveletMatrixTest, NextValueAgreesWithAScan) {
  std::mt19937 random(20261217);
  struct Case {
    const char* name;
    std::size_t size;
    std::uint32_t spread;  // the values are distinct, drawn below size * spread
    std::size_t queries;   // 0: every range and every bound up to past the largest value
  };
  const Case cases[] = {
      {"one value", 1, 1, 0},
      {"a permutation", 9, 1, 0},
      {"sparse values", 12, 5, 0},
      {"past a word of bits", 130, 3, 5000},
      {"a large sequence", 5000, 7, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> pool(c.size * c.spread);
    std::iota(pool.begin(), pool.end(), std::uint32_t{0});
    std::shuffle(pool.begin(), pool.end(), random);
    const std::vector<std::uint32_t> values(pool.begin(),
                                            pool.begin() + static_cast<std::ptrdiff_t>(c.size));
    const WaveletMatrix matrix(values);
    const std::uint64_t past = pool.size() + 2;
    const auto check = [&](std::size_t begin, std::size_t end, std::uint64_t bound) {
      ASSERT_EQ(matrix.next_value(begin, end, bound), next_value_by_scan(values, begin, end, bound))
          << begin << ".." << end << " from " << bound;
    };
    if (c.queries == 0) {
      for (std::size_t begin = 0; begin <= c.size; ++begin) {
        for (std::size_t end = begin; end <= c.size; ++end) {
          for (std::uint64_t bound = 0; bound <= past; ++bound) {
            check(begin, end, bound);
          }
        }
      }
      continue;
    }
    std::uniform_int_distribution<std::size_t> index(0, c.size);
    std::uniform_int_distribution<std::uint64_t> bound(0, past);
    for (std::size_t q = 0; q < c.queries; ++q) {
      std::size_t begin = index(random);
      std::size_t end = index(random);
      if (begin > end) {
        std::swap(begin, end);
      }
      check(begin, end, bound(random));
    }
  }
}

}  // namespace
}  // namespace tawn::engine
