#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tawn::engine {

// A wavelet matrix over a sequence of distinct 32-bit values: the smallest value at or above a
// bound within a range of indexes in O(bit width) rank steps, for n bits per bit of width.
class WaveletMatrix {
 public:
  explicit WaveletMatrix(std::span<const std::uint32_t> values);

  // The smallest value at least `bound` among the values at indexes `begin`..`end` - 1; none
  // when there is no such value.
  std::optional<std::uint32_t> next_value(std::size_t begin,
                                          std::size_t end,
                                          std::uint64_t bound) const;

 private:
  struct Level {
    std::vector<std::uint64_t> words;
    std::vector<std::uint32_t> ones_before;  // set bits in the words before each word
    std::size_t zeros = 0;
  };

  // A range of indexes at a level below which the values share the bits `value` holds so far.
  struct Branch {
    int level;
    std::size_t begin;
    std::size_t end;
    std::uint64_t value;
  };

  static std::size_t ones(const Level& level, std::size_t i);
  std::uint32_t lowest_below(Branch branch) const;

  int width_ = 1;
  std::vector<Level> levels_;
};

}  // namespace tawn::engine
