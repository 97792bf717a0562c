#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/corpus.h"
#include "engine/duplicate_group.h"
#include "util/result.h"

namespace tawn::engine {

// The first four are the suffix array errors, with the same messages.
enum class DetectError : std::uint8_t {
  SuffixCapacityExceeded,
  LengthMismatch,
  PositionOutOfRange,
  DuplicatePosition,
  MinLinesZero,      // "min-lines must be at least 1"
  UnmappedPosition,  // "corpus position {} with length {} does not map to a contiguous ..."
};

// Every run of normalized lines that occurs at least twice without overlap, holds at least
// `min_lines` has-word lines, cannot grow by a line on either side in all its occurrences and
// does not lie inside the occurrences of a longer reported run. Groups whose occurrences all
// lie in one file are kept only when `same_file` is true. The groups come ordered by their
// occurrence lists. Fails on `min_lines` 0 and on an inconsistent or oversized corpus. After
// the suffix and LCP arrays, an interval costs its kept occurrences rather than its suffixes,
// so a line repeated n times costs about n log n steps, not n squared. A group whose text no
// file holds twice is never compared with longer ones, so copies of a file edited in
// different places cost about their groups' occurrences, not their square. The intervals are
// searched on up to `threads` threads (the run's worker count); the result, or the error, is
// the same whatever their number.
Result<std::vector<DuplicateGroup>, DetectError> detect_duplicates(const Corpus& corpus,
                                                                   std::uint32_t min_lines,
                                                                   bool same_file,
                                                                   std::uint64_t threads = 1);

// The message of a detection error.
std::string format_detect_error(const Error<DetectError>& error);

}  // namespace tawn::engine
