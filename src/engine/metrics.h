#pragma once

#include <cstdint>

namespace tawn::engine {

// The summary numbers of a run; `duplication_percent` is unrounded.
struct Metrics {
  std::uint64_t files = 0;
  std::uint64_t source_lines = 0;
  std::uint64_t analyzed_lines = 0;
  std::uint64_t duplicate_groups = 0;
  std::uint64_t duplicate_lines = 0;
  double duplication_percent = 0.0;
};

}  // namespace tawn::engine
