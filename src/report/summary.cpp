#include "report/summary.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "engine/metrics.h"
#include "report/file_views.h"

namespace tawn::report {
namespace {

void count_context(ContextCounts& counts, engine::Context context) {
  switch (context) {
    case engine::Context::Executable:
      ++counts.executable;
      break;
    case engine::Context::Declarative:
      ++counts.declarative;
      break;
    case engine::Context::Mixed:
      ++counts.mixed;
      break;
  }
}

void count_scope(ScopeCounts& counts, engine::Scope scope) {
  switch (scope) {
    case engine::Scope::Function:
      ++counts.function;
      break;
    case engine::Scope::Module:
      ++counts.module;
      break;
    case engine::Scope::Class:
      ++counts.class_scope;
      break;
    case engine::Scope::Mixed:
      ++counts.mixed;
      break;
  }
}

void count_distribution(DistributionCounts& counts, Distribution distribution) {
  switch (distribution) {
    case Distribution::CrossFile:
      ++counts.cross_file;
      break;
    case Distribution::SameFile:
      ++counts.same_file;
      break;
    case Distribution::Hybrid:
      ++counts.hybrid;
      break;
  }
}

// Counts one finding in the tallies per dimension.
void count_finding(ReportSummary& summary,
                   ContextScope context_scope,
                   Distribution distribution,
                   std::uint64_t occurrences) {
  count_context(summary.context, context_scope.context);
  count_scope(summary.scope, context_scope.scope);
  count_distribution(summary.distribution, distribution);
  summary.occurrences += occurrences;
}

// The hottest of `entries` (one per path): most groups first, then most occurrences, then
// path bytes; at most kMaxHotspots.
std::vector<Hotspot> rank_hotspots(std::vector<Hotspot> entries) {
  const auto hotter = [](const Hotspot& a, const Hotspot& b) {
    return std::tie(b.groups, b.occurrences, a.path) < std::tie(a.groups, a.occurrences, b.path);
  };
  const std::size_t kept = std::min(entries.size(), kMaxHotspots);
  std::partial_sort(
      entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(), hotter);
  entries.resize(kept);
  return entries;
}

// Groups and occurrences per display path, counted from the occurrences' files: files that
// show as one path count as one, as their locations would.
class PathTally {
 public:
  explicit PathTally(const FileViews& views, std::size_t files)
      : views_(views), id_of_(files, kUnseen) {}

  // Counts an occurrence in `file` of the group numbered `group` (groups come in turn).
  void count(std::uint32_t file, std::uint64_t group) {
    std::uint32_t& id = id_of_[file];
    if (id == kUnseen) {
      const std::string_view path = views_.display_path(file);
      const auto [known, added] = ids_.try_emplace(path, static_cast<std::uint32_t>(ids_.size()));
      if (added) {
        entries_.push_back({path});
      }
      id = known->second;
    }
    Entry& entry = entries_[id];
    ++entry.occurrences;
    if (entry.last_group != group + 1) {
      entry.last_group = group + 1;
      ++entry.groups;
    }
  }

  std::size_t paths() const { return entries_.size(); }

  std::vector<Hotspot> hotspots() const {
    std::vector<Hotspot> hotspots;
    hotspots.reserve(entries_.size());
    for (const Entry& entry : entries_) {
      hotspots.push_back({std::string(entry.path), entry.groups, entry.occurrences});
    }
    return rank_hotspots(std::move(hotspots));
  }

 private:
  static constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();
  struct Entry {
    std::string_view path;  // into the views
    std::uint64_t groups = 0;
    std::uint64_t occurrences = 0;
    std::uint64_t last_group = 0;  // the number of the last group counted, plus one
  };
  const FileViews& views_;
  std::vector<std::uint32_t> id_of_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::vector<Entry> entries_;
};

// Counts the group numbered `number` into `summary` and `paths`; `file_seen` holds, per file,
// the number plus one of the last group found there.
void count_group(ReportSummary& summary,
                 const FileViews& views,
                 const engine::DuplicateGroup& group,
                 std::uint64_t number,
                 std::vector<std::uint64_t>& file_seen,
                 PathTally& paths) {
  std::uint32_t files = 0;
  RepeatedFile repeated = RepeatedFile::No;
  std::optional<ContextScope> context_scope;
  for (const engine::Occurrence& occurrence : group.occurrences) {
    if (file_seen[occurrence.file] == number + 1) {
      repeated = RepeatedFile::Yes;
    } else {
      file_seen[occurrence.file] = number + 1;
      ++files;
    }
    paths.count(occurrence.file, number);
    const ContextScope here = views.context_scope(occurrence);
    context_scope = context_scope ? merge_context_scope(*context_scope, here) : here;
  }
  count_finding(
      summary, *context_scope, classify_distribution(files, repeated), group.occurrences.size());
}

}  // namespace

ReportSummary summarize_report(const Report& report, bool ignore_files) {
  ReportSummary summary;
  // Keyed by path bytes; the views point into the report, which outlives this call.
  std::unordered_map<std::string_view, Hotspot> by_path;
  for (const Finding& finding : report.findings) {
    count_finding(
        summary, {finding.context, finding.scope}, finding.distribution, finding.occurrences);
    // Locations are in path order, so the ones of a file stand together.
    const std::string* previous = nullptr;
    for (const FindingLocation& location : finding.locations) {
      Hotspot& entry = by_path[location.path];
      ++entry.occurrences;
      if (previous == nullptr || *previous != location.path) {
        ++entry.groups;
      }
      previous = &location.path;
    }
  }
  summary.files_with_duplicates = by_path.size();
  std::vector<Hotspot> entries;
  entries.reserve(by_path.size());
  for (const auto& [path, entry] : by_path) {
    entries.push_back({std::string(path), entry.groups, entry.occurrences});
  }
  summary.hotspots = rank_hotspots(std::move(entries));

  summary.analysis = {report.analysis, ignore_files};
  summary.errors = report.errors;
  summary.tool_version = report.tool_version;
  summary.files = report.files;
  summary.source_lines = report.source_lines;
  summary.analyzed_lines = report.analyzed_lines;
  summary.duplicate_groups = report.duplicate_groups;
  summary.duplicate_lines = report.duplicate_lines;
  summary.duplication_percent = report.duplication_percent;
  summary.complete = report.complete;
  summary.schema_version = kSummarySchemaVersion;
  return summary;
}

Result<ReportSummary, ReportErrorCode> summarize_groups(
    std::span<const engine::PreparedFile> files,
    std::span<const engine::DuplicateGroup> groups,
    const ReportInput& input,
    bool ignore_files) {
  auto totals = engine::compute_metrics(files, groups);
  if (!totals) {
    return ReportError{ReportErrorCode::MetricsInvalid,
                       engine::format_metrics_error(totals.error())};
  }
  const FileViews views(files, groups, input.display_root, SourceViews::Skip);
  // The totals as the report gives them, then what its findings would add.
  ReportSummary summary = summarize_report(build_report_totals(*totals, input), ignore_files);
  std::vector<std::uint64_t> file_seen(files.size(), 0);
  PathTally paths(views, files.size());
  for (std::size_t number = 0; number < groups.size(); ++number) {
    count_group(summary, views, groups[number], number, file_seen, paths);
  }
  summary.files_with_duplicates = paths.paths();
  summary.hotspots = paths.hotspots();
  return summary;
}

}  // namespace tawn::report
