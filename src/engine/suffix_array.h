#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/result.h"

namespace tawn::engine {

enum class SuffixArrayError : std::uint8_t {
  SuffixCapacityExceeded,  // "suffix array exceeds u32 indexing capacity"
  LengthMismatch,          // "suffix array length {} does not match token length {}"
  PositionOutOfRange,      // "suffix array position {} is outside corpus length {}"
  DuplicatePosition,       // "suffix array contains duplicate position {}"
};

// The start positions of all suffixes of `tokens` in ascending order (identifiers compare as
// unsigned numbers, a proper prefix first). Induced sorting: O(n) time when every identifier
// is below n, as corpus identifiers are (others are renumbered into a copy, O(n log n)); besides
// the result, two 32-bit bucket arrays of the largest alphabet (at most n + 1 entries) and a
// bit per suffix per level of the recursion. Fails only when n reaches 2^32.
Result<std::vector<std::uint32_t>, SuffixArrayError> build_suffix_array(
    std::span<const std::uint32_t> tokens);

// The LCP array for `suffix_array` over `tokens`: entry 0 is 0, entry r the number of leading
// identifiers shared by the suffixes of ranks r - 1 and r. Validates the suffix array first
// (length, range, no repeats; the first bad entry in rank order wins). O(n), the entries
// filled on up to `threads` threads (the same array whatever their number).
Result<std::vector<std::uint32_t>, SuffixArrayError> build_lcp_array(
    std::span<const std::uint32_t> tokens,
    std::span<const std::uint32_t> suffix_array,
    std::uint64_t threads = 1);

// The message of a suffix array error.
std::string format_suffix_array_error(const Error<SuffixArrayError>& error);

}  // namespace tawn::engine
