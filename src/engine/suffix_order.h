#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/corpus.h"
#include "engine/detect.h"
#include "util/result.h"

namespace tawn::engine {

// Suffixes in an order whose LCP intervals of at least `min_lines` are those of the corpus:
// corpus positions by rank and, for each rank, the tokens shared with the rank before.
struct SuffixOrder {
  std::vector<std::uint32_t> suffix_array;
  std::vector<std::uint32_t> lcp;
};

// The arrays of all of `tokens`, the LCP entries filled on up to `threads` threads. Fails with
// the suffix array's errors.
Result<SuffixOrder, DetectError> whole_corpus_order(std::span<const std::uint32_t> tokens,
                                                    std::uint64_t threads);

// The order of the suffixes of `corpus`, laid out as `build_corpus` lays it out, that lie in
// runs of at least `min_lines` lines repeated elsewhere: the only ones that can lie in the
// intervals detection looks at. The ranks hold those suffixes alone; their LCP intervals of at
// least `min_lines` are the corpus's. Sorts the whole corpus instead when the runs are most of
// it. Fails as `whole_corpus_order` does.
Result<SuffixOrder, DetectError> repeated_run_order(const Corpus& corpus,
                                                    std::uint32_t min_lines,
                                                    std::uint64_t threads);

}  // namespace tawn::engine
