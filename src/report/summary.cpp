#include "report/summary.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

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

}  // namespace

ReportSummary summarize_report(const Report& report, bool ignore_files) {
  ReportSummary summary;
  // Keyed by path bytes; the views point into the report, which outlives this call.
  std::unordered_map<std::string_view, Hotspot> by_path;
  for (const Finding& finding : report.findings) {
    count_context(summary.context, finding.context);
    count_scope(summary.scope, finding.scope);
    count_distribution(summary.distribution, finding.distribution);
    summary.occurrences += finding.occurrences;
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

  std::vector<std::pair<std::string_view, Hotspot>> by_path_bytes(by_path.begin(), by_path.end());
  std::sort(by_path_bytes.begin(), by_path_bytes.end(), [](const auto& a, const auto& b) {
    return a.first < b.first;
  });
  std::vector<Hotspot> hotspots;
  hotspots.reserve(by_path_bytes.size());
  for (const auto& [path, entry] : by_path_bytes) {
    hotspots.push_back({std::string(path), entry.groups, entry.occurrences});
  }
  // The paths are now in ascending order, and unique, so a stable sort on the counts alone
  // gives the full order.
  std::stable_sort(hotspots.begin(), hotspots.end(), [](const Hotspot& a, const Hotspot& b) {
    if (a.groups != b.groups) {
      return a.groups > b.groups;
    }
    return a.occurrences > b.occurrences;
  });
  if (hotspots.size() > kMaxHotspots) {
    hotspots.resize(kMaxHotspots);
  }

  summary.analysis = {report.analysis, ignore_files};
  summary.errors = report.errors;
  summary.hotspots = std::move(hotspots);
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

}  // namespace tawn::report
