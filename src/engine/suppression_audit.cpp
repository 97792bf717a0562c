/*
 * Finds the suppression regions that still cover duplicated code. The prepared files become a
 * corpus, and duplicates are detected once over all of it. Each occurrence is then mapped from
 * normalized lines to 1-based physical lines and flags every span of its file that it falls in.
 * The flags, laid out per file in corpus order, become regions marked active or stale, sorted and
 * counted. One occurrence that cannot be mapped fails the whole audit.
 */
#include "engine/suppression_audit.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/project_path.h"
#include "util/path_components.h"
#include "util/unicode.h"

namespace tawn::engine {

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// 1-based first and last physical line of an occurrence.
struct LineRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

Result<LineRange, SuppressionAuditError> map_occurrence(const Corpus& corpus,
                                                        const Occurrence& occurrence) {
  // Computed in 64 bits so that first line plus length cannot wrap; the error caps it to 32 bits.
  const std::uint64_t end = std::uint64_t{occurrence.first_line} + occurrence.length;
  const auto unmapped = [&]() -> Error<SuppressionAuditError> {
    const UnmappedOccurrence detail{
        occurrence.file,
        occurrence.first_line,
        static_cast<std::uint32_t>(std::min<std::uint64_t>(end, kU32Max))};
    return {detail, format_audit_error(detail)};
  };
  // The file index is checked before anything indexes corpus.files, and a zero length would leave
  // no last line to read.
  if (occurrence.file >= corpus.files.size() || occurrence.length == 0) {
    return unmapped();
  }
  const auto& lines = corpus.files[occurrence.file].lines;
  if (end > lines.size()) {
    return unmapped();
  }
  const std::uint32_t first = lines[occurrence.first_line].physical_line;
  const std::uint32_t last = lines[end - 1].physical_line;
  // The 1-based numbers must fit too.
  if (first >= kU32Max || last >= kU32Max) {
    return unmapped();
  }
  return LineRange{first + 1, last + 1};
}

// A region suppresses the lines after its disable line through its enable line (or the end of
// the file), so an occurrence ending on the disable line leaves it stale.
bool covers(const SuppressionSpan& span, const LineRange& range) {
  return span.start_line < range.last &&
         (span.termination == RegionTermination::Eof || span.end_line >= range.first);
}

// One flag per span of every file, in corpus order.
using ActiveFlags = std::vector<std::vector<bool>>;

// Every span starts stale. An occurrence marks each covering span of its own file, so overlapping
// spans can all turn active, and a mark is never cleared.
Result<ActiveFlags, SuppressionAuditError> mark_active_spans(
    const Corpus& corpus, const std::vector<DuplicateGroup>& groups) {
  ActiveFlags flags;
  flags.reserve(corpus.files.size());
  for (const auto& file : corpus.files) {
    flags.emplace_back(file.suppression_spans.size(), false);
  }
  for (const auto& group : groups) {
    for (const auto& occurrence : group.occurrences) {
      // Mapping comes first because it is what checks the file index used on the next line.
      TAWN_TRY_ASSIGN(const LineRange range, map_occurrence(corpus, occurrence));
      const auto& spans = corpus.files[occurrence.file].suppression_spans;
      for (std::size_t i = 0; i < spans.size(); ++i) {
        if (covers(spans[i], range)) {
          flags[occurrence.file][i] = true;
        }
      }
    }
  }
  return flags;
}

std::string region_path_text(const std::filesystem::path& path,
                             const std::filesystem::path& project_root) {
  auto relative = make_project_relative_path(path, project_root);
  if (relative) {
    return std::move(relative).value();
  }
  return util::to_lossy_utf8(util::path_text(path));
}

bool region_before(const SuppressionRegion& a, const SuppressionRegion& b) {
  if (a.path != b.path) {
    return a.path < b.path;
  }
  if (a.start_line != b.start_line) {
    return a.start_line < b.start_line;
  }
  // A region running to the end of the file sorts after every region with an end line.
  const std::uint64_t a_end = a.end_line ? *a.end_line : std::uint64_t{kU32Max} + 1;
  const std::uint64_t b_end = b.end_line ? *b.end_line : std::uint64_t{kU32Max} + 1;
  return a_end < b_end;
}

std::vector<SuppressionRegion> collect_regions(const Corpus& corpus,
                                               const ActiveFlags& flags,
                                               const std::filesystem::path& project_root) {
  std::vector<SuppressionRegion> regions;
  for (std::size_t f = 0; f < corpus.files.size(); ++f) {
    const auto& file = corpus.files[f];
    // Files without spans are skipped before their path is worked out.
    if (file.suppression_spans.empty()) {
      continue;
    }
    const std::string path = region_path_text(file.path, project_root);
    for (std::size_t i = 0; i < file.suppression_spans.size(); ++i) {
      const SuppressionSpan& span = file.suppression_spans[i];
      SuppressionRegion region;
      region.path = path;
      if (span.termination == RegionTermination::Enable) {
        region.end_line = span.end_line;
      }
      region.start_line = span.start_line;
      region.termination = span.termination;
      region.status = flags[f][i] ? RegionStatus::Active : RegionStatus::Stale;
      regions.push_back(std::move(region));
    }
  }
  // Being stable, the sort keeps corpus order among regions that compare equal, such as two files
  // whose path text is the same.
  std::stable_sort(regions.begin(), regions.end(), region_before);
  return regions;
}

}  // namespace

std::string_view region_status_name(RegionStatus status) {
  switch (status) {
    case RegionStatus::Active:
      return "active";
    case RegionStatus::Stale:
      return "stale";
  }
  // Reached only for a value outside the two enumerators.
  return "stale";
}

Result<SuppressionAudit, SuppressionAuditError> audit_suppressions(
    std::vector<PreparedFile> files,
    ConfigurationBlock analysis,
    const std::filesystem::path& project_root) {
  // The corpus sorts the files in path order; each keeps its spans, so spans follow it.
  auto corpus = build_corpus(std::move(files));
  // The corpus and detection failures carry their own error types, so each is rewrapped into the
  // audit's variant with its message kept.
  if (!corpus) {
    SuppressionAuditError code = corpus.error();
    return Error<SuppressionAuditError>{std::move(code), corpus.error().message};
  }
  auto groups = detect_duplicates(*corpus, analysis.min_lines, analysis.same_file);
  if (!groups) {
    SuppressionAuditError code = groups.error();
    return Error<SuppressionAuditError>{std::move(code), groups.error().message};
  }
  TAWN_TRY_ASSIGN(const ActiveFlags flags, mark_active_spans(*corpus, *groups));

  SuppressionAudit audit;
  audit.analysis = std::move(analysis);
  audit.regions = collect_regions(*corpus, flags, project_root);
  audit.files = corpus->files.size();
  audit.total = audit.regions.size();
  // Active is counted from the sorted regions, and stale is the rest, so the two add up to the
  // total.
  audit.active = static_cast<std::uint64_t>(
      std::count_if(audit.regions.begin(), audit.regions.end(), [](const auto& region) {
        return region.status == RegionStatus::Active;
      }));
  audit.stale = audit.total - audit.active;
  return audit;
}

// The message is chosen by the variant's alternative: corpus and detection errors use their own
// formatting, and an unmapped occurrence is described by its file index and normalized range.
std::string format_audit_error(const SuppressionAuditError& error) {
  if (const auto* corpus = std::get_if<Error<CorpusError>>(&error)) {
    return format_corpus_error(*corpus);
  }
  if (const auto* detect = std::get_if<Error<DetectError>>(&error)) {
    return format_detect_error(*detect);
  }
  const auto& unmapped = std::get<UnmappedOccurrence>(error);
  return "duplicate occurrence for file " + std::to_string(unmapped.file) +
         " at normalized range " + std::to_string(unmapped.first_line) + ".." +
         std::to_string(unmapped.range_end) + " cannot be mapped to source lines";
}

}  // namespace tawn::engine
