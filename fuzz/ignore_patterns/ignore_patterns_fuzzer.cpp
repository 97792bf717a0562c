// Compiles ignore-file text and exclude patterns and matches paths against them. The input is
// the pattern text, a NUL byte, then relative paths one a line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/gitignore.h"

namespace {

using tawn::config::Gitignore;
using tawn::config::PatternSource;

void match_paths(const Gitignore& rules, std::string_view paths) {
  while (!paths.empty()) {
    const auto end = paths.find('\n');
    const std::string_view path = paths.substr(0, end);
    if (!path.empty()) {
      static_cast<void>(rules.matched(path, false));
      static_cast<void>(rules.matched(path, true));
      static_cast<void>(rules.matched_path_or_any_parents(path, false));
      static_cast<void>(rules.matched_path_or_any_parents(path, true));
    }
    if (end == std::string_view::npos) {
      break;
    }
    paths.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view patterns = input.substr(0, split);
  const std::string_view paths =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  Gitignore ignore_file(PatternSource::IgnoreFile);
  ignore_file.add_valid_lines(patterns);
  match_paths(ignore_file, paths);

  Gitignore strict(PatternSource::IgnoreFile);
  static_cast<void>(strict.add_text(patterns));
  match_paths(strict, paths);

  // Configured excludes arrive one pattern at a time.
  Gitignore exclude(PatternSource::ExcludeSetting);
  std::string_view rest = patterns;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    static_cast<void>(exclude.add_line(rest.substr(0, end)));
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  match_paths(exclude, paths);
  return 0;
}
