#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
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

// `count` lines "t0".."t8" at random, on every other physical line, each executable or
// declarative and in a function or a class at random, one in five without a word.
inline std::vector<LineSpec> random_lines(std::mt19937& random, std::uint32_t count) {
  std::vector<LineSpec> lines;
  for (std::uint32_t i = 0; i < count; ++i) {
    lines.push_back({"t" + std::to_string(random() % 9),
                     2 * i,
                     random() % 3 == 0 ? engine::Context::Declarative : engine::Context::Executable,
                     random() % 2 == 0 ? engine::Scope::Function : engine::Scope::Class,
                     random() % 5 != 0});
  }
  return lines;
}

// `count` groups of 2 to 5 distinct occurrences of 1 to 5 lines at random places of `files`
// (each at least 5 lines long), counting up to their length.
inline std::vector<engine::DuplicateGroup> random_groups(
    std::mt19937& random, const std::vector<engine::PreparedFile>& files, std::size_t count) {
  std::vector<engine::DuplicateGroup> groups;
  for (std::size_t g = 0; g < count; ++g) {
    const std::uint32_t length = 1 + random() % 5;
    std::vector<engine::Occurrence> occurrences;
    const std::uint32_t places = 2 + random() % 4;
    for (std::uint32_t i = 0; i < places; ++i) {
      const std::uint32_t file = random() % files.size();
      const std::uint32_t line = random() % (files[file].lines.size() - length + 1);
      const engine::Occurrence o{file, line, length};
      if (std::find(occurrences.begin(), occurrences.end(), o) == occurrences.end()) {
        occurrences.push_back(o);
      }
    }
    groups.push_back(make_group(occurrences, random() % (length + 1)));
  }
  return groups;
}

}  // namespace tawn::report::fixtures
