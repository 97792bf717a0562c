#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/wavelet_matrix.h"

namespace tawn::engine {

// The next position at or after a bound among the suffixes of a range of ranks. Repetitive
// text puts the next one within a few positions (one period on), so nearby positions are
// tried by rank first; the wavelet matrix answers the rest. Both indexes are built on the
// first need, once, whichever thread asks; the suffix array must outlive this.
class SuffixPositions {
 public:
  // `suffix_array` holds corpus positions, of all `corpus_size` suffixes or some of them.
  SuffixPositions(std::span<const std::uint32_t> suffix_array, std::size_t corpus_size)
      : suffix_array_(suffix_array), corpus_size_(corpus_size) {}

  // The lowest position at least `bound` whose suffix has a rank in `lb`..`rb`, if any.
  std::optional<std::uint32_t> next_at_or_after(std::uint64_t bound,
                                                std::uint32_t lb,
                                                std::uint32_t rb) const;

 private:
  static constexpr std::uint64_t kNearby = 32;
  // The rank of a position whose suffix is not in the array: above every rank.
  static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

  std::span<const std::uint32_t> suffix_array_;
  std::size_t corpus_size_;
  mutable std::once_flag rank_built_;
  mutable std::vector<std::uint32_t> rank_;
  mutable std::once_flag wavelet_built_;
  mutable std::optional<WaveletMatrix> wavelet_;
};

}  // namespace tawn::engine
