#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/prepared_file.h"
#include "util/path_components.h"

namespace tawn::test {

// A prepared file whose normalized lines are `texts`, cut into segments at `cuts` (indexes
// where a new segment starts; none means one segment). A line counts as a word line unless it
// is made of brackets and punctuation only. `path` is UTF-8 (or, on POSIX, any bytes).
inline engine::PreparedFile make_prepared(const std::string& path,
                                          const std::vector<std::string>& texts,
                                          const std::vector<std::uint32_t>& cuts = {}) {
  engine::PreparedFile file;
  file.path = util::path_from_text(path);
  for (std::uint32_t i = 0; i < texts.size(); ++i) {
    engine::NormalizedLine line;
    line.start = static_cast<std::uint32_t>(file.normalized.size());
    file.normalized += texts[i];
    line.end = static_cast<std::uint32_t>(file.normalized.size());
    file.normalized += '\n';
    line.physical_line = i;
    line.has_word = texts[i].find_first_not_of("()[]{}:,.;") != std::string::npos;
    file.lines.push_back(line);
    file.source += texts[i] + "\n";
  }
  std::uint32_t start = 0;
  for (const std::uint32_t cut : cuts) {
    file.segments.push_back({start, cut});
    start = cut;
  }
  if (start < texts.size()) {
    file.segments.push_back({start, static_cast<std::uint32_t>(texts.size())});
  }
  return file;
}

}  // namespace tawn::test
