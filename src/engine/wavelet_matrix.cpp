/*
 * Answers the smallest value at or above a bound within an index range. Each level stores one bit
 * of every value, top bit first, with per-word prefix counts so that set bits before any index are
 * counted in constant time. The values are then stably reordered, zeros first, for the next level.
 * next_value follows the bound down and remembers where a larger value branches off, and
 * lowest_below finishes from that point.
 */
#include "engine/wavelet_matrix.h"

#include <algorithm>
#include <bit>

namespace tawn::engine {

WaveletMatrix::WaveletMatrix(std::span<const std::uint32_t> values) {
  const std::size_t n = values.size();
  std::uint32_t highest = 0;
  for (const std::uint32_t v : values) {
    highest = std::max(highest, v);
  }
  // There is always at least one level, even when there are no values or all are zero.
  width_ = std::max(1, static_cast<int>(std::bit_width(highest)));
  std::vector<std::uint32_t> current(values.begin(), values.end());
  std::vector<std::uint32_t> next(n);
  levels_.resize(width_);
  for (int k = 0; k < width_; ++k) {
    Level& level = levels_[k];
    const int shift = width_ - 1 - k;
    // This is one word more than n / 64 needs, so that counting up to index n reads a word that
    // exists.
    level.words.assign(n / 64 + 1, 0);
    level.ones_before.assign(n / 64 + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
      level.words[i / 64] |= std::uint64_t{(current[i] >> shift) & 1U} << (i % 64);
    }
    std::uint32_t ones = 0;
    for (std::size_t w = 0; w < level.words.size(); ++w) {
      level.ones_before[w] = ones;
      ones += static_cast<std::uint32_t>(std::popcount(level.words[w]));
    }
    level.zeros = n - ones;
    std::size_t zero_at = 0;
    std::size_t one_at = level.zeros;
    for (const std::uint32_t v : current) {
      // A stable partition: zeros keep their order at the front, and ones follow from level.zeros.
      next[((v >> shift) & 1U) != 0 ? one_at++ : zero_at++] = v;
    }
    current.swap(next);
  }
}

std::optional<std::uint32_t> WaveletMatrix::next_value(std::size_t begin,
                                                       std::size_t end,
                                                       std::uint64_t bound) const {
  // A bound with a bit above the width exceeds every stored value.
  if (begin >= end || (bound >> width_) != 0) {
    return std::nullopt;
  }
  // Follow the bits of `bound`; the deepest level where it has a 0 and the range holds a 1
  // is where the smallest larger value branches off.
  std::optional<Branch> branch;
  std::uint64_t value = 0;
  for (int k = 0; k < width_; ++k) {
    const Level& level = levels_[k];
    const int shift = width_ - 1 - k;
    const std::size_t begin_ones = ones(level, begin);
    const std::size_t end_ones = ones(level, end);
    if (((bound >> shift) & 1U) == 0) {
      if (end_ones > begin_ones) {
        branch = Branch{k + 1,
                        level.zeros + begin_ones,
                        level.zeros + end_ones,
                        value | (std::uint64_t{1} << shift)};
      }
      // An index's place among the next level's zeros is its index minus the ones before it.
      begin -= begin_ones;
      end -= end_ones;
    } else {
      begin = level.zeros + begin_ones;
      end = level.zeros + end_ones;
      value |= std::uint64_t{1} << shift;
    }
    // Example: values 5, 2, 7 with bound 3. The top bit is 0 in the bound and 1 in 5 and 7, so a
    // branch with value 4 is kept. The range then follows 2 alone and empties, and lowest_below
    // turns the branch into 5.
    if (begin == end) {
      return branch ? std::optional<std::uint32_t>{lowest_below(*branch)} : std::nullopt;
    }
  }
  // Every level kept a value equal to the bound in the range, so the bound itself is the answer.
  return static_cast<std::uint32_t>(value);
}

std::size_t WaveletMatrix::ones(const Level& level, std::size_t i) {
  const std::uint64_t below = (std::uint64_t{1} << (i % 64)) - 1;
  return level.ones_before[i / 64] +
         static_cast<std::size_t>(std::popcount(level.words[i / 64] & below));
}

std::uint32_t WaveletMatrix::lowest_below(Branch branch) const {
  for (int k = branch.level; k < width_; ++k) {
    const Level& level = levels_[k];
    const std::size_t begin_ones = ones(level, branch.begin);
    const std::size_t end_ones = ones(level, branch.end);
    // When the zeros side is not empty it holds the smaller values, so it is taken first.
    if (branch.end - end_ones > branch.begin - begin_ones) {
      branch.begin -= begin_ones;
      branch.end -= end_ones;
    } else {
      branch.begin = level.zeros + begin_ones;
      branch.end = level.zeros + end_ones;
      branch.value |= std::uint64_t{1} << (width_ - 1 - k);
    }
  }
  return static_cast<std::uint32_t>(branch.value);
}

}  // namespace tawn::engine
