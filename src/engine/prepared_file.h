#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tawn::engine {

// The four normalization switches, in the order the baseline file stores them.
struct NormalizationOptions {
  bool ignore_comments = false;
  bool ignore_docstrings = false;
  bool ignore_imports = false;
  bool ignore_signatures = false;
};

enum class Context : std::uint8_t { Declarative = 0, Executable = 1, Mixed = 2 };
enum class Scope : std::uint8_t { Module = 0, Class = 1, Function = 2, Mixed = 3 };

// "declarative", "executable", "mixed".
std::string_view context_name(Context context);
// "module", "class", "function", "mixed".
std::string_view scope_name(Scope scope);

// One effective line; `start`/`end` index the file's normalized text (the "\n" after it is
// not included).
struct NormalizedLine {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t physical_line = 0;  // 0-based
  Context context = Context::Executable;
  Scope scope = Scope::Module;
  bool has_word = false;
};

// A half-open run [start, end) of normalized-line indexes that no suppressed region cuts.
struct Segment {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

enum class RegionTermination : std::uint8_t { Enable = 0, Eof = 1 };
// "enable", "eof".
std::string_view region_termination_name(RegionTermination termination);

// One suppression region of a source, on 1-based physical lines; `end_line` is meaningful
// only when the region ends at an enable comment.
struct SuppressionSpan {
  RegionTermination termination = RegionTermination::Eof;
  std::uint32_t end_line = 0;
  std::uint32_t start_line = 0;
  friend bool operator==(const SuppressionSpan&, const SuppressionSpan&) = default;
};

// One prepared source. Lines refer to `normalized` by offset; `segments` partition `lines`.
struct PreparedFile {
  std::filesystem::path path;
  std::string source;      // the text without a leading byte-order mark
  std::string normalized;  // every kept line followed by "\n"
  std::vector<NormalizedLine> lines;
  std::vector<Segment> segments;
  std::vector<SuppressionSpan> suppression_spans;  // audit mode only

  std::string_view line_text(const NormalizedLine& line) const {
    return std::string_view(normalized).substr(line.start, line.end - line.start);
  }

  // The number of physical lines of the source: line feeds, plus one for a last line
  // without one. Still known after `drop_source`.
  std::uint64_t source_line_count() const;

  // Frees the source text for a run that never shows it, keeping its line count.
  void drop_source();

  // Gives back the memory the lists and the normalized text reserved beyond their size.
  void release_spare_capacity();

 private:
  std::optional<std::uint64_t> dropped_source_lines_;
};

}  // namespace tawn::engine
