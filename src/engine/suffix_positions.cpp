/*
 * Finds the first corpus position at or after `bound` whose rank lies in lb..rb: a short linear
 * scan over a rank array built once on first use, then, past that window, a query to a wavelet
 * structure also built once on first need.
 */
#include "engine/suffix_positions.h"

#include <algorithm>

namespace tawn::engine {

std::optional<std::uint32_t> SuffixPositions::next_at_or_after(std::uint64_t bound,
                                                               std::uint32_t lb,
                                                               std::uint32_t rb) const {
  // call_once lets concurrent callers share one fill; positions missing from the suffix array keep
  // kAbsent.
  std::call_once(rank_built_, [this] {
    rank_.assign(corpus_size_, kAbsent);
    for (std::size_t r = 0; r < suffix_array_.size(); ++r) {
      rank_[suffix_array_[r]] = static_cast<std::uint32_t>(r);
    }
  });
  const std::uint64_t n = corpus_size_;
  const std::uint64_t tried_to = std::min(n, bound + kNearby);
  for (std::uint64_t q = bound; q < tried_to; ++q) {
    if (rank_[q] >= lb && rank_[q] <= rb) {
      return static_cast<std::uint32_t>(q);
    }
  }
  // The window already reached the corpus end, so nothing is left to search.
  if (tried_to >= n) {
    return std::nullopt;
  }
  std::call_once(wavelet_built_, [this] { wavelet_.emplace(suffix_array_); });
  // The scan covered bound..tried_to - 1, so the search resumes at tried_to.
  return wavelet_->next_value(lb, std::size_t{rb} + 1, tried_to);
}

}  // namespace tawn::engine
