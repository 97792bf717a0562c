#pragma once

#include <cstdint>
#include <vector>

namespace tawn::engine {

// One place of a duplicated run: a corpus file index, its first normalized line, its length.
struct Occurrence {
  std::uint32_t file = 0;
  std::uint32_t first_line = 0;
  std::uint32_t length = 0;
  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// A duplicated run: at least two occurrences by (file, first_line), the has-word lines of one
// occurrence, and the run's length in normalized lines.
struct DuplicateGroup {
  std::vector<Occurrence> occurrences;
  std::uint32_t counted_lines = 0;
  std::uint32_t length = 0;
  friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

}  // namespace tawn::engine
