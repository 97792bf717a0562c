/*
 * Gives text names to context, scope and termination values, and implements PreparedFile's line
 * count and memory release. drop_source stores the count before it frees the text, so
 * source_line_count keeps its answer afterwards.
 */
#include "engine/prepared_file.h"

#include <algorithm>

namespace tawn::engine {

std::string_view context_name(Context context) {
  switch (context) {
    case Context::Declarative: return "declarative";
    case Context::Executable: return "executable";
    case Context::Mixed: return "mixed";
  }
  return "mixed";
}

std::string_view scope_name(Scope scope) {
  switch (scope) {
    case Scope::Module: return "module";
    case Scope::Class: return "class";
    case Scope::Function: return "function";
    case Scope::Mixed: return "mixed";
  }
  return "mixed";
}

std::string_view region_termination_name(RegionTermination termination) {
  return termination == RegionTermination::Enable ? "enable" : "eof";
}

// Example: "a\nb" counts one feed plus one for the unterminated last line, giving 2; "a\n" gives
// 1; empty text gives 0.
std::uint64_t PreparedFile::source_line_count() const {
  if (dropped_source_lines_) {
    return *dropped_source_lines_;
  }
  const auto feeds = static_cast<std::uint64_t>(std::count(source.begin(), source.end(), '\n'));
  return feeds + (!source.empty() && source.back() != '\n' ? 1 : 0);
}

void PreparedFile::drop_source() {
  // Must run before the swap, since the emptied source would count 0.
  dropped_source_lines_ = source_line_count();
  // Swapping with a temporary frees the buffer, which clear() would not have to do.
  std::string().swap(source);
}

void PreparedFile::release_spare_capacity() {
  // shrink_to_fit is only a request, so capacity may stay.
  normalized.shrink_to_fit();
  lines.shrink_to_fit();
  segments.shrink_to_fit();
  suppression_spans.shrink_to_fit();
}

}  // namespace tawn::engine
