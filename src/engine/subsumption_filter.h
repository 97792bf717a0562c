#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/duplicate_group.h"

namespace tawn::engine {

// A detected group and the smallest line distance between two of its occurrences in one file
// (`kNoRepeat` when no file holds two), which bounds what can subsume it.
struct Candidate {
  static constexpr std::uint32_t kNoRepeat = std::numeric_limits<std::uint32_t>::max();
  DuplicateGroup group;
  std::uint32_t repeat_gap = 1;
};

// The groups of `candidates` (longest first, no two equal) that lie wholly inside the
// occurrences of no longer group kept before them, in the candidates' order. A group is only
// ever compared with longer ones that could cover all its occurrences, so a corpus of `files`
// files whose groups never repeat within a file costs one pass over the occurrences; a group
// that is compared costs a logarithmic number of steps per occurrence and per line where a
// cover of its chosen occurrence starts, besides the comparisons themselves.
std::vector<DuplicateGroup> filter_subsumed_groups(std::vector<Candidate> candidates,
                                                   std::size_t files);

}  // namespace tawn::engine
