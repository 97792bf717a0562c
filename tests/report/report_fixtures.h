#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"

namespace tawn::report::fixtures {

// One normalized line of a hand-made prepared file.
struct LineSpec {
  std::string text;
  std::uint32_t physical_line = 0;  // 0-based
  engine::Context context = engine::Context::Executable;
  engine::Scope scope = engine::Scope::Function;
  bool has_word = true;
};

// A prepared file whose normalized text is the given lines, one segment over all of them.
inline engine::PreparedFile make_file(const std::filesystem::path& path,
                                      std::string source,
                                      const std::vector<LineSpec>& lines) {
  engine::PreparedFile file;
  file.path = path;
  file.source = std::move(source);
  for (const LineSpec& spec : lines) {
    engine::NormalizedLine line;
    line.start = static_cast<std::uint32_t>(file.normalized.size());
    file.normalized += spec.text;
    line.end = static_cast<std::uint32_t>(file.normalized.size());
    file.normalized += '\n';
    line.physical_line = spec.physical_line;
    line.context = spec.context;
    line.scope = spec.scope;
    line.has_word = spec.has_word;
    file.lines.push_back(line);
  }
  file.segments.push_back({0, static_cast<std::uint32_t>(file.lines.size())});
  return file;
}

// A file of `count` lines "l0", "l1", ... on physical lines 0, 1, ...
inline engine::PreparedFile make_plain_file(const std::filesystem::path& path,
                                            std::uint32_t count) {
  std::vector<LineSpec> lines;
  std::string source;
  for (std::uint32_t i = 0; i < count; ++i) {
    lines.push_back({"l" + std::to_string(i), i});
    source += "l" + std::to_string(i) + "\n";
  }
  return make_file(path, std::move(source), lines);
}

inline engine::DuplicateGroup make_group(std::vector<engine::Occurrence> occurrences,
                                         std::uint32_t counted_lines) {
  const std::uint32_t length = occurrences.empty() ? 0 : occurrences.front().length;
  return {std::move(occurrences), counted_lines, length};
}

}  // namespace tawn::report::fixtures
