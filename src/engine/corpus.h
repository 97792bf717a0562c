#pragma once

#include <cstdint>
#include <vector>

#include "engine/prepared_file.h"

namespace tawn::engine {

// Where one corpus token comes from; `file` and `line` are meaningful for lines only.
struct TokenPosition {
  std::uint32_t tag = 0;  // 1 for a line, 0 for a segment separator
  std::uint32_t file = 0;
  std::uint32_t line = 0;
};

// The prepared files in path order and their lines as one sequence of identifiers: line texts
// get 0, 1, 2, ... by first appearance, the k-th separator is `distinct` + k.
struct Corpus {
  std::vector<PreparedFile> files;
  std::vector<std::uint32_t> tokens;
  std::vector<TokenPosition> positions;
  std::uint32_t distinct = 0;
};

}  // namespace tawn::engine
