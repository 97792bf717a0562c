#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/corpus.h"
#include "engine/detect.h"
#include "engine/subsumption_filter.h"
#include "engine/suffix_order.h"
#include "engine/suffix_positions.h"
#include "util/result.h"

namespace tawn::engine {

// Whether the corpus is known to be laid out as `build_corpus` lays it out: then no shared
// prefix holds a separator, every position maps, and position order is (file, line) order.
enum class Layout : std::uint8_t { Built, Unchecked };

// A range of ranks that no LCP interval of at least `min_lines` crosses.
struct RankRange {
  std::size_t begin;
  std::size_t end;
};

// Turns the LCP intervals of `order` into candidate groups, for one thread: its scratch lists
// are reused from one range of ranks to the next. The corpus, the order and the positions
// must outlive it.
class CandidateCollector {
 public:
  CandidateCollector(const Corpus& corpus,
                     const SuffixOrder& order,
                     const SuffixPositions& positions,
                     std::uint32_t min_lines,
                     bool same_file,
                     Layout layout);
  ~CandidateCollector();
  CandidateCollector(CandidateCollector&&) noexcept;
  CandidateCollector& operator=(CandidateCollector&&) noexcept;

  // The candidates of the LCP intervals of at least `min_lines` within `ranks`, in the order
  // the intervals close: groups of at least two occurrences that overlap nowhere, cannot grow
  // by a line on either side and hold at least `min_lines` has-word lines (within one file only
  // when `same_file` holds). Fails with UnmappedPosition on an occurrence that maps to no
  // contiguous normalized range, which only a corpus of `Layout::Unchecked` can hold.
  Result<std::vector<Candidate>, DetectError> collect(RankRange ranks);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tawn::engine
