#include "engine/suffix_array.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace tawn::engine {

namespace {

using Positions = std::vector<std::uint32_t>;
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

Error<SuffixArrayError> capacity_exceeded() {
  return Error<SuffixArrayError>{SuffixArrayError::SuffixCapacityExceeded,
                                 "suffix array exceeds u32 indexing capacity"};
}

// Positions stably sorted by identifier. Corpus identifiers are dense (below n), so a counting
// sort serves them; sparse identifiers fall back to a comparison sort, with the same result.
void sort_by_identifier(std::span<const std::uint32_t> tokens, Positions& order) {
  const std::size_t n = tokens.size();
  std::iota(order.begin(), order.end(), 0U);
  const std::uint32_t largest = *std::max_element(tokens.begin(), tokens.end());
  if (largest >= 2 * std::uint64_t{n}) {
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return tokens[a] < tokens[b];
    });
    return;
  }
  std::vector<std::uint64_t> buckets(std::size_t{largest} + 2, 0);
  for (const std::uint32_t token : tokens) {
    ++buckets[std::size_t{token} + 1];
  }
  std::partial_sum(buckets.begin(), buckets.end(), buckets.begin());
  for (std::uint32_t i = 0; i < n; ++i) {
    order[buckets[tokens[i]]++] = i;
  }
}

// Stable counting sort of `from` into `to` by `key(position)`, keys in [0, key_count).
template <class Key>
void counting_sort(const Positions& from,
                   Positions& to,
                   std::vector<std::uint64_t>& buckets,
                   std::size_t key_count,
                   Key key) {
  buckets.assign(key_count + 1, 0);
  for (const std::uint32_t p : from) {
    ++buckets[std::size_t{key(p)} + 1];
  }
  std::partial_sum(buckets.begin(), buckets.end(), buckets.begin());
  for (const std::uint32_t p : from) {
    to[buckets[key(p)]++] = p;
  }
}

}  // namespace

Result<Positions, SuffixArrayError> build_suffix_array(std::span<const std::uint32_t> tokens) {
  const std::uint64_t n = tokens.size();
  if (n == 0) {
    return Positions{};
  }
  if (n > kMaxU32) {
    return capacity_exceeded();
  }
  Positions order(n);
  sort_by_identifier(tokens, order);
  Positions rank(n);
  std::uint64_t classes = 1;
  rank[order[0]] = 0;
  for (std::size_t r = 1; r < n; ++r) {
    if (tokens[order[r]] != tokens[order[r - 1]]) {
      ++classes;
    }
    rank[order[r]] = static_cast<std::uint32_t>(classes - 1);
  }
  if (classes == n) {
    return order;
  }
  Positions scratch(n);
  Positions next_rank(n);
  std::vector<std::uint64_t> buckets;
  for (std::uint64_t k = 1;; k *= 2) {
    // A suffix that ends within k tokens has second key 0 and so sorts before its extensions.
    const auto second = [&](std::uint32_t p) -> std::uint32_t {
      return p + k < n ? rank[p + k] + 1 : 0;
    };
    counting_sort(order, scratch, buckets, classes + 1, second);
    counting_sort(scratch, order, buckets, classes, [&](std::uint32_t p) { return rank[p]; });
    classes = 1;
    next_rank[order[0]] = 0;
    for (std::size_t r = 1; r < n; ++r) {
      const std::uint32_t p = order[r];
      const std::uint32_t q = order[r - 1];
      if (rank[p] != rank[q] || second(p) != second(q)) {
        ++classes;
      }
      next_rank[p] = static_cast<std::uint32_t>(classes - 1);
    }
    rank.swap(next_rank);
    if (classes == n) {
      return order;
    }
    if (k > kMaxU32 / 2) {
      return capacity_exceeded();
    }
  }
}

Result<Positions, SuffixArrayError> build_lcp_array(std::span<const std::uint32_t> tokens,
                                                    std::span<const std::uint32_t> suffix_array) {
  const std::size_t n = tokens.size();
  if (suffix_array.size() != n) {
    return Error<SuffixArrayError>{SuffixArrayError::LengthMismatch,
                                   "suffix array length " + std::to_string(suffix_array.size()) +
                                       " does not match token length " + std::to_string(n)};
  }
  if (n == 0) {
    return Positions{};
  }
  if (n > kMaxU32) {
    return capacity_exceeded();
  }
  // Ranks start out as n ("not seen") so a repeated position is caught in the same pass.
  Positions rank(n, static_cast<std::uint32_t>(n));
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint32_t p = suffix_array[r];
    if (p >= n) {
      return Error<SuffixArrayError>{SuffixArrayError::PositionOutOfRange,
                                     "suffix array position " + std::to_string(p) +
                                         " is outside corpus length " + std::to_string(n)};
    }
    if (rank[p] != n) {
      return Error<SuffixArrayError>{
          SuffixArrayError::DuplicatePosition,
          "suffix array contains duplicate position " + std::to_string(p)};
    }
    rank[p] = static_cast<std::uint32_t>(r);
  }
  Positions lcp(n, 0);
  std::size_t h = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint32_t r = rank[j];
    if (r == 0) {
      h = 0;
      continue;
    }
    const std::size_t p = suffix_array[r - 1];
    while (j + h < n && p + h < n && tokens[j + h] == tokens[p + h]) {
      ++h;
    }
    if (h > kMaxU32) {
      return capacity_exceeded();
    }
    lcp[r] = static_cast<std::uint32_t>(h);
    if (h > 0) {
      --h;
    }
  }
  return lcp;
}

std::string format_suffix_array_error(const Error<SuffixArrayError>& error) {
  return error.message;
}

}  // namespace tawn::engine
