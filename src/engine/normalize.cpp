#include "engine/normalize.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/path_components.h"
#include "util/unicode.h"

namespace tawn::engine {
namespace {

using LineResult = Result<void, SourceParseErrorKind>;

Error<SourceParseErrorKind> limit_error(SourceParseErrorKind kind) {
  return {kind, std::string{source_limit_message(kind)}};
}

Error<SourceParseError> make_error(std::filesystem::path path,
                                   std::string message,
                                   SourceParseErrorKind kind) {
  SourceParseError error{std::move(path), std::move(message), kind};
  std::string display = format_source_parse_error(error);
  return {std::move(error), std::move(display)};
}

bool is_ascii_space(char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Most text is ASCII, so the Unicode look-up runs only when a non-ASCII byte shows up.
bool is_blank(std::string_view text) {
  for (const char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0x80) {
      return util::trim_unicode_whitespace(text).empty();
    }
    if (!is_ascii_space(byte)) {
      return false;
    }
  }
  return true;
}

std::uint64_t count_line_feeds(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

template <class Buffer>
void release_slack(Buffer& buffer) {
  if (buffer.capacity() - buffer.size() > buffer.size() / 8) {
    buffer.shrink_to_fit();
  }
}

// The per-line walk of one source. Every cursor only moves forward; `pieces_`, `cuts_` and
// `active_` are reused from line to line so a line costs no allocation once they have grown.
class LineWalker {
 public:
  LineWalker(const ParsedSource& parsed,
             NormalizeMode mode,
             const RecordLimits& limits,
             PreparedFile& file)
      : parsed_(parsed), mode_(mode), limits_(limits), file_(file), text_(file.source) {}

  LineResult run() {
    file_.normalized.reserve(text_.size() + 1);  // a kept line never outgrows its source line
    const char* data = text_.data();
    const std::uint64_t size = text_.size();
    std::uint64_t line_start = 0;
    std::uint64_t physical = 0;
    while (line_start < size) {
      const void* feed = std::memchr(data + line_start, '\n', size - line_start);
      const std::uint64_t line_end =
          feed == nullptr ? size
                          : static_cast<std::uint64_t>(static_cast<const char*>(feed) - data);
      const std::uint64_t next = feed == nullptr ? size : line_end + 1;
      std::uint64_t content_end = line_end;
      if (content_end > line_start && data[content_end - 1] == '\r') {
        --content_end;
      }
      TAWN_TRY(process_line(line_start, content_end, physical));
      ++physical;
      line_start = next;
      if (mode_ == NormalizeMode::Analysis) {
        TAWN_TRY(apply_markers(next));
      }
    }
    return close_segment();
  }

 private:
  struct Piece {
    std::uint64_t start;
    std::uint64_t end;
  };

  LineResult process_line(std::uint64_t line_start,
                          std::uint64_t content_end,
                          std::uint64_t physical) {
    update_active(line_start, content_end);
    const std::vector<ByteRange>& excluded = parsed_.excluded;
    if (mode_ == NormalizeMode::Analysis && suppressed_) {
      while (excluded_ < excluded.size() && excluded[excluded_].end <= content_end) {
        ++excluded_;
      }
      return {};
    }
    while (excluded_ < excluded.size() && excluded[excluded_].end <= line_start) {
      ++excluded_;
    }
    collect_pieces(line_start, content_end);

    const std::size_t base = file_.normalized.size();
    append_pieces(base);
    const std::string_view appended = std::string_view(file_.normalized).substr(base);
    const std::string_view trimmed = util::trim_unicode_whitespace(appended);
    if (trimmed.empty()) {
      file_.normalized.resize(base);
      return {};
    }
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - appended.data());
    if (lead != 0) {
      std::memmove(file_.normalized.data() + base, trimmed.data(), trimmed.size());
    }
    file_.normalized.resize(base + trimmed.size());
    return record_line(base, physical);
  }

  // Active regions stay in (start, end) order: survivors keep their order and newcomers come
  // from the sorted list behind all of them.
  void update_active(std::uint64_t line_start, std::uint64_t content_end) {
    std::erase_if(active_,
                  [&](const StatementRegion* region) { return region->end <= line_start; });
    const std::vector<StatementRegion>& regions = parsed_.regions;
    while (region_ < regions.size() && regions[region_].start < content_end) {
      if (regions[region_].end > line_start) {
        active_.push_back(&regions[region_]);
      }
      ++region_;
    }
  }

  // A range that runs past the line's content stays current for the next line.
  void collect_pieces(std::uint64_t line_start, std::uint64_t content_end) {
    const std::vector<ByteRange>& excluded = parsed_.excluded;
    pieces_.clear();
    std::uint64_t position = line_start;
    while (excluded_ < excluded.size() && excluded[excluded_].start < content_end) {
      const ByteRange& range = excluded[excluded_];
      const std::uint64_t piece_end = std::max(range.start, line_start);
      if (position < piece_end) {
        pieces_.push_back({position, piece_end});
      }
      position = std::min(range.end, content_end);
      if (range.end > content_end) {
        break;
      }
      ++excluded_;
    }
    if (position < content_end) {
      pieces_.push_back({position, content_end});
    }
  }

  // ASCII white space before the first appended byte would only be trimmed again, so it is
  // never copied; what Unicode trimming still finds is removed afterwards in place.
  void append_pieces(std::size_t base) {
    for (const Piece& piece : pieces_) {
      std::uint64_t start = piece.start;
      if (file_.normalized.size() == base) {
        while (start < piece.end && is_ascii_space(text_[start])) {
          ++start;
        }
      }
      file_.normalized.append(text_.data() + start, piece.end - start);
    }
  }

  LineResult record_line(std::size_t start, std::uint64_t physical) {
    const std::uint64_t index = file_.lines.size();
    const std::uint64_t end = file_.normalized.size();
    if (physical > limits_.max_physical_line) {
      return limit_error(SourceParseErrorKind::PhysicalLineLimit);
    }
    if (index > limits_.max_normalized_line) {
      return limit_error(SourceParseErrorKind::NormalizedLineLimit);
    }
    if (end > limits_.max_normalized_offset) {
      return limit_error(SourceParseErrorKind::NormalizedSizeLimit);
    }
    if (!segment_has_line_) {
      segment_start_ = index;
      segment_has_line_ = true;
    }
    NormalizedLine line;
    line.start = static_cast<std::uint32_t>(start);
    line.end = static_cast<std::uint32_t>(end);
    line.physical_line = static_cast<std::uint32_t>(physical);
    classify(line);
    line.has_word = util::has_word_character(std::string_view(file_.normalized).substr(start));
    file_.lines.push_back(line);
    file_.normalized.push_back('\n');
    return {};
  }

  // Each non-blank sub-piece takes the innermost active region around it; text that no
  // statement covers (a semicolon between statements, a kept comment) counts as executable
  // module code. Regions from a parse nest, which the sweep relies on; should they not, the
  // cut-point walk gives the same answer in quadratic time.
  void classify(NormalizedLine& line) {
    LineKind kind;
    if (!classify_by_sweep(kind)) {
      kind = LineKind{};
      classify_by_cuts(kind);
    }
    line.context = kind.context;
    line.scope = kind.scope;
  }

  // The combined context and scope of a line's sub-pieces.
  struct LineKind {
    bool empty = true;
    Context context = Context::Executable;
    Scope scope = Scope::Module;

    void add(const StatementRegion* owner) {
      const Context next_context = owner == nullptr ? Context::Executable : owner->context;
      const Scope next_scope = owner == nullptr ? Scope::Module : owner->scope;
      if (empty) {
        context = next_context;
        scope = next_scope;
        empty = false;
        return;
      }
      if (context != next_context) {
        context = Context::Mixed;
      }
      scope = std::max(scope, next_scope);
    }
  };

  // Left to right over the pieces with the chain of regions open at the position: the top of
  // the chain is the innermost region, and the next boundary is its end or the next start.
  // Returns false when two regions overlap without nesting.
  bool classify_by_sweep(LineKind& kind) {
    open_.clear();
    std::size_t next = 0;
    for (const Piece& piece : pieces_) {
      std::uint64_t position = piece.start;
      while (position < piece.end) {
        if (!open_regions_at(position, next)) {
          return false;
        }
        std::uint64_t boundary = piece.end;
        if (!open_.empty()) {
          boundary = std::min(boundary, open_.back()->end);
        }
        if (next < active_.size()) {
          boundary = std::min(boundary, active_[next]->start);
        }
        if (!is_blank(text_.substr(position, boundary - position))) {
          kind.add(open_.empty() ? nullptr : open_.back());
        }
        position = boundary;
      }
    }
    return true;
  }

  // Brings `open_` to the regions that hold `position`, taking active regions from `next` on.
  // Ends never grow up the chain, so closed regions are always on top.
  bool open_regions_at(std::uint64_t position, std::size_t& next) {
    while (next < active_.size() && active_[next]->start <= position) {
      const StatementRegion* region = active_[next++];
      while (!open_.empty() && open_.back()->end <= region->start) {
        open_.pop_back();
      }
      if (region->end <= position) {
        continue;
      }
      // A region sorts after the shorter ones that share its start, yet it holds them.
      std::size_t at = open_.size();
      while (at > 0 && open_[at - 1]->start == region->start && open_[at - 1]->end < region->end) {
        --at;
      }
      if (at > 0) {
        const StatementRegion* outer = open_[at - 1];
        if (region->end > outer->end) {
          return false;
        }
        if (region->start == outer->start && region->end == outer->end) {
          continue;  // an equal range: the first one in order owns the text
        }
      }
      open_.insert(open_.begin() + static_cast<std::ptrdiff_t>(at), region);
    }
    while (!open_.empty() && open_.back()->end <= position) {
      open_.pop_back();
    }
    return true;
  }

  void classify_by_cuts(LineKind& kind) {
    for (const Piece& piece : pieces_) {
      cuts_.clear();
      cuts_.push_back(piece.start);
      cuts_.push_back(piece.end);
      for (const StatementRegion* region : active_) {
        if (region->start < piece.end && region->end > piece.start) {
          cuts_.push_back(std::max(region->start, piece.start));
          cuts_.push_back(std::min(region->end, piece.end));
        }
      }
      std::sort(cuts_.begin(), cuts_.end());
      cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
      for (std::size_t i = 0; i + 1 < cuts_.size(); ++i) {
        const std::uint64_t start = cuts_[i];
        const std::uint64_t end = cuts_[i + 1];
        if (!is_blank(text_.substr(start, end - start))) {
          kind.add(innermost_region(start, end));
        }
      }
    }
  }

  const StatementRegion* innermost_region(std::uint64_t start, std::uint64_t end) const {
    const StatementRegion* best = nullptr;
    for (const StatementRegion* region : active_) {
      if (region->start <= start && region->end >= end &&
          (best == nullptr || region->end - region->start < best->end - best->start)) {
        best = region;
      }
    }
    return best;
  }

  // A marker acts after the line that holds it, so markers are applied once the line is done.
  LineResult apply_markers(std::uint64_t next_line_start) {
    const std::vector<SuppressionMarker>& markers = parsed_.markers;
    while (marker_ < markers.size() && markers[marker_].offset < next_line_start) {
      const bool enable = markers[marker_].enable;
      ++marker_;
      if (!enable && !suppressed_) {
        suppressed_ = true;
        TAWN_TRY(close_segment());
      } else if (enable && suppressed_) {
        suppressed_ = false;
      }
    }
    return {};
  }

  LineResult close_segment() {
    if (!segment_has_line_) {
      return {};
    }
    const std::uint64_t end = file_.lines.size();
    if (end > limits_.max_normalized_line) {
      return limit_error(SourceParseErrorKind::NormalizedLineLimit);
    }
    file_.segments.push_back(
        {static_cast<std::uint32_t>(segment_start_), static_cast<std::uint32_t>(end)});
    segment_has_line_ = false;
    return {};
  }

  const ParsedSource& parsed_;
  NormalizeMode mode_;
  RecordLimits limits_;
  PreparedFile& file_;
  std::string_view text_;

  std::size_t excluded_ = 0;
  std::size_t region_ = 0;
  std::size_t marker_ = 0;
  std::vector<const StatementRegion*> active_;
  std::vector<Piece> pieces_;
  std::vector<std::uint64_t> cuts_;
  std::vector<const StatementRegion*> open_;
  bool suppressed_ = false;
  std::uint64_t segment_start_ = 0;
  bool segment_has_line_ = false;
};

}  // namespace

std::string_view source_limit_message(SourceParseErrorKind kind) {
  switch (kind) {
    case SourceParseErrorKind::Syntax:
      return "";
    case SourceParseErrorKind::PhysicalLineLimit:
      return "source cannot contain more than u32::MAX lines";
    case SourceParseErrorKind::SuppressionLineLimit:
      return "source cannot contain more than u32::MAX physical lines";
    case SourceParseErrorKind::NormalizedLineLimit:
      return "a single Python file cannot contain more than u32::MAX normalized lines";
    case SourceParseErrorKind::NormalizedSizeLimit:
      return "normalized source cannot exceed u32::MAX bytes";
  }
  return "";
}

std::string format_source_parse_error(const SourceParseError& error) {
  // path_text, for path::string() throws on Windows for a name with an unpaired surrogate.
  std::string text = util::path_text(error.path);
  text += ": ";
  text += error.message;
  return text;
}

NormalizeResult normalize_source(std::filesystem::path path,
                                 std::string text,
                                 const NormalizationOptions& options,
                                 NormalizeMode mode) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.erase(0, 3);
  }
  auto parsed = parse_python_source(text, options);
  if (!parsed) {
    return make_error(
        std::move(path), std::move(parsed).error().message, SourceParseErrorKind::Syntax);
  }
  return normalize_parsed(std::move(path), std::move(text), *parsed, mode);
}

NormalizeResult normalize_parsed(std::filesystem::path path,
                                 std::string source,
                                 const ParsedSource& parsed,
                                 NormalizeMode mode,
                                 const RecordLimits& limits) {
  PreparedFile file;
  file.path = std::move(path);
  file.source = std::move(source);
  if (mode == NormalizeMode::Audit) {
    auto spans = scan_suppression_regions(file.source, parsed.markers, limits);
    if (!spans) {
      return make_error(std::move(file.path), spans.error().message, spans.error().code);
    }
    file.suppression_spans = std::move(spans).value();
  }
  LineWalker walker(parsed, mode, limits, file);
  if (auto walked = walker.run(); !walked) {
    return make_error(std::move(file.path), walked.error().message, walked.error().code);
  }
  // Every prepared file lives until the run ends, so the slack of the up-front reservation
  // and of the line list's growth is worth one copy.
  release_slack(file.normalized);
  release_slack(file.lines);
  return file;
}

Result<std::vector<SuppressionSpan>, SourceParseErrorKind> scan_suppression_regions(
    std::string_view source,
    const std::vector<SuppressionMarker>& markers,
    const RecordLimits& limits) {
  // A line holds at least one byte, so only a source longer than the limit can have too many.
  if (source.size() > limits.max_physical_line) {
    const std::uint64_t lines = count_line_feeds(source) + (source.ends_with('\n') ? 0 : 1);
    if (lines > limits.max_physical_line) {
      return limit_error(SourceParseErrorKind::SuppressionLineLimit);
    }
  }
  std::vector<SuppressionSpan> spans;
  bool suppressed = false;
  std::uint64_t start_line = 0;
  std::uint64_t line = 1;
  std::size_t counted = 0;  // line feeds before this offset are in `line`
  for (const SuppressionMarker& marker : markers) {
    if (marker.offset >= source.size()) {
      break;  // past the last line: no line takes it
    }
    const auto offset = static_cast<std::size_t>(marker.offset);
    line += count_line_feeds(source.substr(counted, offset - counted));
    counted = offset;
    if (!marker.enable && !suppressed) {
      suppressed = true;
      start_line = line;
    } else if (marker.enable && suppressed) {
      spans.push_back({RegionTermination::Enable,
                       static_cast<std::uint32_t>(line),
                       static_cast<std::uint32_t>(start_line)});
      suppressed = false;
    }
  }
  if (suppressed) {
    spans.push_back({RegionTermination::Eof, 0, static_cast<std::uint32_t>(start_line)});
  }
  return spans;
}

}  // namespace tawn::engine
