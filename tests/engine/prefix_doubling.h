#pragma once

// The suffix array by prefix doubling with counting sorts (Manber and Myers): the
// construction the engine used before induced sorting, kept as the independent oracle of the
// property tests. O(n log n); inputs below 2^32 tokens.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

namespace tawn::engine::testing {

inline std::vector<std::uint32_t> prefix_doubling_suffix_array(
    std::span<const std::uint32_t> tokens) {
  using Positions = std::vector<std::uint32_t>;
  const std::size_t n = tokens.size();
  Positions order(n);
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return tokens[a] < tokens[b];
  });
  Positions rank(n);
  std::size_t classes = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (r > 0 && tokens[order[r]] != tokens[order[r - 1]]) {
      ++classes;
    }
    rank[order[r]] = static_cast<std::uint32_t>(classes);
  }
  classes += n > 0 ? 1 : 0;
  Positions scratch(n);
  Positions next_rank(n);
  std::vector<std::uint64_t> buckets;
  for (std::size_t k = 1; classes < n; k *= 2) {
    // Second key: the rank k tokens on, shifted by one so that 0 means "ended first".
    const auto second = [&](std::uint32_t p) -> std::size_t {
      return p + k < n ? std::size_t{rank[p + k]} + 1 : 0;
    };
    const auto counting_sort = [&](const Positions& from, Positions& to, auto key) {
      buckets.assign(classes + 2, 0);
      for (const std::uint32_t p : from) {
        ++buckets[key(p) + 1];
      }
      std::partial_sum(buckets.begin(), buckets.end(), buckets.begin());
      for (const std::uint32_t p : from) {
        to[buckets[key(p)]++] = p;
      }
    };
    counting_sort(order, scratch, second);
    counting_sort(scratch, order, [&](std::uint32_t p) -> std::size_t { return rank[p]; });
    classes = 0;
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint32_t p = order[r];
      if (r > 0) {
        const std::uint32_t q = order[r - 1];
        if (rank[p] != rank[q] || second(p) != second(q)) {
          ++classes;
        }
      }
      next_rank[p] = static_cast<std::uint32_t>(classes);
    }
    ++classes;
    std::swap(rank, next_rank);
  }
  return order;
}

}  // namespace tawn::engine::testing
