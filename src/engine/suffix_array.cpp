#include "engine/suffix_array.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace tawn::engine {

namespace {

using Positions = std::vector<std::uint32_t>;
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
// How far ahead the doubling passes fetch the ranks they will read at random; these passes
// are bound by memory latency once the arrays outgrow the caches.
constexpr std::size_t kPrefetchDistance = 32;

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

// The arrays of the doubling rounds. `order` is sorted by `rank`; `starts[c]` is where class
// c begins in `order` (and `starts[classes]` is n), which gives both counting sorts their
// histograms without a pass over the positions: class c's size is the number of positions
// with first key c, and, less the few suffixes starting within k tokens of the front, the
// number with second key c + 1. `scratch` is free between rounds.
struct DoublingState {
  Positions order;
  Positions rank;
  Positions starts;
  Positions scratch;
  std::vector<std::uint64_t> buckets;
  std::uint64_t classes = 0;
};

// One round with offset k: the stable counting sort of `order` by the second key into
// `scratch`, then of `scratch` by the first key back into `order`, then the new classes.
void double_ranks(DoublingState& s, std::uint64_t k) {
  const std::size_t n = s.order.size();
  const Positions& rank = s.rank;
  const auto second = [&](std::uint32_t p) -> std::uint32_t {
    return p + k < n ? rank[p + k] + 1 : 0;
  };
  // Second keys 0 .. classes; key 0 for the suffixes that end within k tokens.
  auto& buckets = s.buckets;
  buckets.assign(s.classes + 2, 0);
  buckets[1] = std::min<std::uint64_t>(k, n);
  for (std::uint64_t c = 0; c < s.classes; ++c) {
    buckets[c + 2] = s.starts[c + 1] - s.starts[c];
  }
  for (std::size_t j = 0; j < std::min<std::uint64_t>(k, n); ++j) {
    --buckets[std::size_t{rank[j]} + 2];
  }
  std::partial_sum(buckets.begin(), buckets.end(), buckets.begin());
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kPrefetchDistance < n) {
      __builtin_prefetch(&rank[std::min<std::uint64_t>(s.order[i + kPrefetchDistance] + k, n - 1)]);
      // The rank fetched half a distance ago now names the bucket to fetch.
      __builtin_prefetch(&buckets[second(s.order[i + kPrefetchDistance / 2])], 1);
    }
    const std::uint32_t p = s.order[i];
    s.scratch[buckets[second(p)]++] = p;
  }
  // First keys 0 .. classes - 1; `buckets[c]` ends as the end of class c's range.
  buckets.assign(s.starts.begin(), s.starts.begin() + static_cast<std::ptrdiff_t>(s.classes));
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kPrefetchDistance < n) {
      __builtin_prefetch(&rank[s.scratch[i + kPrefetchDistance]]);
      __builtin_prefetch(&buckets[rank[s.scratch[i + kPrefetchDistance / 2]]], 1);
    }
    const std::uint32_t p = s.scratch[i];
    s.order[buckets[rank[p]]++] = p;
  }
  // New classes break where the first key changes (a bucket boundary) or the second key
  // does. The new ranks go to `starts` (free now) and the new starts to `scratch`; the old
  // rank array becomes the next scratch.
  Positions& next_rank = s.starts;
  Positions& next_starts = s.scratch;
  std::uint64_t next = 0;
  std::size_t r = 0;
  for (std::uint64_t c = 0; c < s.classes; ++c) {
    const std::size_t class_start = r;
    std::uint32_t previous_key = 0;
    for (const std::size_t end = buckets[c]; r < end; ++r) {
      if (r + kPrefetchDistance < n) {
        const std::uint32_t ahead = s.order[r + kPrefetchDistance];
        __builtin_prefetch(&rank[std::min<std::uint64_t>(ahead + k, n - 1)]);
        __builtin_prefetch(&next_rank[ahead], 1);
      }
      const std::uint32_t p = s.order[r];
      const std::uint32_t key = second(p);
      if (r == class_start || key != previous_key) {
        // Classes never outnumber positions, so `next` < n and `next_starts` has room.
        next_starts[next++] = static_cast<std::uint32_t>(r);
      }
      previous_key = key;
      next_rank[p] = static_cast<std::uint32_t>(next - 1);
    }
  }
  s.classes = next;
  if (next < n) {
    next_starts[next] = static_cast<std::uint32_t>(n);
  }
  // rank <- new ranks, starts <- new starts, scratch <- old ranks.
  std::swap(s.rank, s.starts);     // rank = new ranks, starts = old ranks
  std::swap(s.starts, s.scratch);  // starts = new starts, scratch = old ranks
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
  DoublingState s;
  s.order.resize(n);
  sort_by_identifier(tokens, s.order);
  s.rank.resize(n);
  s.starts.resize(n);
  s.starts[0] = 0;
  s.classes = 1;
  s.rank[s.order[0]] = 0;
  for (std::size_t r = 1; r < n; ++r) {
    if (tokens[s.order[r]] != tokens[s.order[r - 1]]) {
      s.starts[s.classes++] = static_cast<std::uint32_t>(r);
    }
    s.rank[s.order[r]] = static_cast<std::uint32_t>(s.classes - 1);
  }
  if (s.classes == n) {
    return std::move(s.order);
  }
  s.starts[s.classes] = static_cast<std::uint32_t>(n);
  s.scratch.resize(n);
  for (std::uint64_t k = 1;; k *= 2) {
    double_ranks(s, k);
    if (s.classes == n) {
      return std::move(s.order);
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
