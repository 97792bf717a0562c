#include "report/model.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

#include "engine/fingerprint.h"
#include "engine/metrics.h"
#include "util/assert.h"
#include "util/in_order_work.h"
#include "util/path_components.h"
#include "util/unicode.h"

namespace tawn::report {
namespace {

using engine::Context;
using engine::DuplicateGroup;
using engine::Occurrence;
using engine::PreparedFile;
using engine::Scope;

ReportError report_error(ReportErrorCode code, std::string message) {
  return ReportError{code, std::move(message)};
}

// Byte offsets at which each line of a source starts, split at "\n" only; built once per file
// and only when source text is shown.
using LineStarts = std::vector<std::size_t>;

LineStarts compute_line_starts(std::string_view source) {
  LineStarts starts;
  std::size_t offset = 0;
  while (offset < source.size()) {
    starts.push_back(offset);
    const std::size_t feed = source.find('\n', offset);
    if (feed == std::string_view::npos) {
      break;
    }
    offset = feed + 1;
  }
  return starts;
}

// The lines first..last (1-based, inclusive) of `source`, joined with "\n"; a "\r" directly
// before a line's "\n" is dropped, so every output format shows the same bytes.
std::string gather_source_lines(std::string_view source,
                                const LineStarts& starts,
                                std::uint64_t first,
                                std::uint64_t last) {
  std::string text;
  for (std::uint64_t number = first; number <= last && number <= starts.size(); ++number) {
    const std::size_t begin = starts[number - 1];
    const std::size_t feed = source.find('\n', begin);
    std::string_view line =
        source.substr(begin, feed == std::string_view::npos ? source.npos : feed - begin);
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (number != first) {
      text += '\n';
    }
    text += line;
  }
  return text;
}

// The path below `root` when it lies there component by component, else the whole path.
std::string display_path(const std::filesystem::path& path,
                         const std::optional<std::filesystem::path>& root) {
  if (root) {
    if (const auto relative = util::relative_below(path, *root)) {
      return util::to_lossy_utf8(*relative);
    }
  }
  return util::to_lossy_utf8(util::path_text(path));
}

template <class Value>
Value merge_field(Value running, Value next, Value mixed) {
  return running == next ? running : mixed;
}

struct ContextScope {
  Context context;
  Scope scope;
};

ContextScope merge(ContextScope running, ContextScope next) {
  return {merge_field(running.context, next.context, Context::Mixed),
          merge_field(running.scope, next.scope, Scope::Mixed)};
}

// For each normalized line of a file, the end of the run of lines from it on that share its
// context, and of those that share its scope: a range of lines has one context when the run
// of its first line reaches its end, so an occurrence costs a look-up, not a walk over its
// lines (copies of a file can hold millions of long occurrences).
struct UniformRuns {
  std::vector<std::uint32_t> context_to;
  std::vector<std::uint32_t> scope_to;
};

UniformRuns compute_uniform_runs(const PreparedFile& file) {
  const std::size_t n = file.lines.size();
  UniformRuns runs{std::vector<std::uint32_t>(n), std::vector<std::uint32_t>(n)};
  for (std::size_t i = n; i-- > 0;) {
    const bool last = i + 1 == n;
    const auto next = static_cast<std::uint32_t>(i + 1);
    runs.context_to[i] =
        !last && file.lines[i].context == file.lines[i + 1].context ? runs.context_to[i + 1] : next;
    runs.scope_to[i] =
        !last && file.lines[i].scope == file.lines[i + 1].scope ? runs.scope_to[i + 1] : next;
  }
  return runs;
}

// What the findings of a report look up per file, worked out on first use: its display path,
// its uniform runs and, when source is shown, the offsets of its lines.
struct FileViews {
  std::optional<std::string> display_path;
  std::optional<UniformRuns> uniform_runs;
  std::optional<LineStarts> line_starts;
};

// Builds one finding; `views` (one per file) is kept across the findings of a report.
Result<Finding, ReportErrorCode> build_finding_cached(std::span<const PreparedFile> files,
                                                      const DuplicateGroup& group,
                                                      const ReportInput& input,
                                                      std::vector<FileViews>& views) {
  auto fingerprint = engine::compute_finding_fingerprint(files, group);
  if (!fingerprint) {
    return report_error(ReportErrorCode::FingerprintFailed,
                        "failed to fingerprint duplicate finding: " +
                            engine::format_fingerprint_error(fingerprint.error()));
  }

  std::vector<Occurrence> occurrences = group.occurrences;
  std::sort(occurrences.begin(), occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
    return std::tie(a.file, a.first_line, a.length) < std::tie(b.file, b.first_line, b.length);
  });
  // Metrics already refused an empty group; reaching here without one is a bug.
  TAWN_ASSERT(!occurrences.empty());
  TAWN_ASSERT(occurrences.size() <= std::numeric_limits<std::uint32_t>::max());

  std::uint32_t file_count = 0;
  bool repeated_file = false;
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    if (i == 0 || occurrences[i].file != occurrences[i - 1].file) {
      ++file_count;
    } else {
      repeated_file = true;
    }
  }
  const Distribution distribution = file_count < 2  ? Distribution::SameFile
                                    : repeated_file ? Distribution::Hybrid
                                                    : Distribution::CrossFile;

  std::vector<FindingLocation> locations;
  locations.reserve(occurrences.size());
  std::optional<ContextScope> group_pair;
  for (const Occurrence& occurrence : occurrences) {
    if (occurrence.file >= files.size()) {
      return report_error(
          ReportErrorCode::UnknownFile,
          "duplicate occurrence references unknown file " + std::to_string(occurrence.file));
    }
    const PreparedFile& file = files[occurrence.file];
    const std::uint64_t end = std::uint64_t{occurrence.first_line} + occurrence.length;
    if (occurrence.length == 0 || end > file.lines.size()) {
      return report_error(ReportErrorCode::InvalidRange,
                          "duplicate occurrence in file " + std::to_string(occurrence.file) +
                              " has invalid normalized range " +
                              std::to_string(occurrence.first_line) + ".." + std::to_string(end));
    }
    const auto first = file.lines.begin() + occurrence.first_line;
    const auto last = file.lines.begin() + static_cast<std::ptrdiff_t>(end);
    FileViews& view = views[occurrence.file];
    if (!view.uniform_runs) {
      view.uniform_runs = compute_uniform_runs(file);
    }
    // Folding the lines' values one by one gives the first line's value when all agree and
    // the mixed value as soon as one differs.
    const ContextScope pair{
        view.uniform_runs->context_to[occurrence.first_line] >= end ? first->context
                                                                    : Context::Mixed,
        view.uniform_runs->scope_to[occurrence.first_line] >= end ? first->scope : Scope::Mixed};
    group_pair = group_pair ? merge(*group_pair, pair) : pair;

    FindingLocation location;
    location.start_line = std::uint64_t{first->physical_line} + 1;
    location.end_line = std::uint64_t{(last - 1)->physical_line} + 1;
    if (input.show_source) {
      if (!view.line_starts) {
        view.line_starts = compute_line_starts(file.source);
      }
      location.source = gather_source_lines(
          file.source, *view.line_starts, location.start_line, location.end_line);
    }
    if (!view.display_path) {
      view.display_path = display_path(file.path, input.display_root);
    }
    location.path = *view.display_path;
    locations.push_back(std::move(location));
  }
  // Files come in path order, which mostly agrees with the order of their display paths.
  const auto location_less = [](const auto& a, const auto& b) {
    return compare_locations(a, b) < 0;
  };
  if (!std::is_sorted(locations.begin(), locations.end(), location_less)) {
    std::stable_sort(locations.begin(), locations.end(), location_less);
  }

  Finding finding;
  finding.code = std::string(kFindingCode);
  finding.fingerprint = std::move(fingerprint).value();
  finding.locations = std::move(locations);
  finding.lines = group.counted_lines;
  finding.occurrences = static_cast<std::uint32_t>(occurrences.size());
  finding.files = file_count;
  finding.context = group_pair->context;
  finding.distribution = distribution;
  finding.scope = group_pair->scope;
  return finding;
}

using FindingsResult = Result<std::vector<Finding>, ReportErrorCode>;

// Threads claim this many groups at a time, and one is started only for each such share.
constexpr std::size_t kGroupsPerClaim = 64;

std::size_t share_count(std::span<const DuplicateGroup> groups) {
  return (groups.size() + kGroupsPerClaim - 1) / kGroupsPerClaim;
}

// The findings of one share of the groups, or the first failure among them; `views` is the
// building thread's own.
FindingsResult build_share(std::span<const PreparedFile> files,
                           std::span<const DuplicateGroup> groups,
                           const ReportInput& input,
                           std::size_t share,
                           std::vector<FileViews>& views) {
  const std::size_t begin = share * kGroupsPerClaim;
  const std::size_t end = std::min(groups.size(), begin + kGroupsPerClaim);
  std::vector<Finding> findings;
  findings.reserve(end - begin);
  for (std::size_t g = begin; g < end; ++g) {
    TAWN_TRY_ASSIGN(Finding finding, build_finding_cached(files, groups[g], input, views));
    findings.push_back(std::move(finding));
  }
  return findings;
}

// The findings in group order, or the first failure in group order, built on up to
// `input.threads` threads. The calling thread validates the groups through the metrics
// meanwhile; their failure comes first.
Result<std::pair<engine::Metrics, std::vector<Finding>>, ReportErrorCode> build_findings(
    std::span<const PreparedFile> files,
    std::span<const DuplicateGroup> groups,
    const ReportInput& input) {
  const std::size_t shares = share_count(groups);
  const auto threads = static_cast<std::size_t>(std::min<std::uint64_t>(input.threads, shares));
  std::optional<Result<engine::Metrics, engine::MetricsError>> metrics;
  std::vector<Finding> findings;
  findings.reserve(groups.size());
  std::optional<ReportError> failure;
  // A run whose calling thread works never fails to start.
  static_cast<void>(util::for_each_result_in_order(
      util::InOrderWork{shares, threads},
      [&] {
        return [&, views = std::vector<FileViews>(files.size())](std::size_t share) mutable {
          return build_share(files, groups, input, share, views);
        };
      },
      [](const FindingsResult& built) { return !built; },
      [&](FindingsResult built) {
        if (!built) {
          failure = std::move(built).error();
          return false;
        }
        std::move(built->begin(), built->end(), std::back_inserter(findings));
        return true;
      },
      [&] {
        metrics = engine::compute_metrics(files, groups);
        return metrics->has_value();
      }));
  TAWN_ASSERT(metrics.has_value());
  if (!*metrics) {
    return report_error(ReportErrorCode::MetricsInvalid,
                        engine::format_metrics_error(metrics->error()));
  }
  if (failure) {
    return std::move(*failure);
  }
  return std::pair{std::move(*metrics).value(), std::move(findings)};
}

template <class Value>
int three_way(const Value& a, const Value& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::string_view distribution_name(Distribution distribution) {
  switch (distribution) {
    case Distribution::SameFile:
      return "same-file";
    case Distribution::CrossFile:
      return "cross-file";
    case Distribution::Hybrid:
      return "hybrid";
  }
  return "same-file";
}

ReportError make_serialize_json_error(std::string_view writer_error) {
  return report_error(ReportErrorCode::SerializeJson,
                      "failed to serialize JSON report: " + std::string(writer_error));
}

const std::string& format_report_error(const ReportError& error) {
  return error.message;
}

int compare_locations(const FindingLocation& a, const FindingLocation& b) {
  if (const int by_path = a.path.compare(b.path); by_path != 0) {
    return by_path < 0 ? -1 : 1;
  }
  if (const int by_start = three_way(a.start_line, b.start_line); by_start != 0) {
    return by_start;
  }
  return three_way(a.end_line, b.end_line);
}

int compare_findings(const Finding& a, const Finding& b) {
  // Every finding comes from a group with at least one occurrence.
  TAWN_ASSERT(!a.locations.empty() && !b.locations.empty());
  const FindingLocation& first_a = a.locations.front();
  const FindingLocation& first_b = b.locations.front();
  if (const int by_path = first_a.path.compare(first_b.path); by_path != 0) {
    return by_path < 0 ? -1 : 1;
  }
  if (const int by_start = three_way(first_a.start_line, first_b.start_line); by_start != 0) {
    return by_start;
  }
  if (const int by_lines = three_way(b.lines, a.lines); by_lines != 0) {
    return by_lines;
  }
  const std::size_t shared = std::min(a.locations.size(), b.locations.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const int by_location = compare_locations(a.locations[i], b.locations[i]);
        by_location != 0) {
      return by_location;
    }
  }
  return three_way(a.locations.size(), b.locations.size());
}

Result<Finding, ReportErrorCode> build_finding(std::span<const PreparedFile> files,
                                               const DuplicateGroup& group,
                                               const ReportInput& input) {
  std::vector<FileViews> views(files.size());
  return build_finding_cached(files, group, input, views);
}

Result<Report, ReportErrorCode> build_report(std::span<const PreparedFile> files,
                                             std::span<const DuplicateGroup> groups,
                                             const ReportInput& input) {
  TAWN_TRY_ASSIGN(auto built, build_findings(files, groups, input));
  const engine::Metrics& metrics = built.first;
  std::vector<Finding>& findings = built.second;
  // Indexes are sorted rather than the findings, which are costly to move.
  std::vector<std::size_t> order(findings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&findings](std::size_t a, std::size_t b) {
    return compare_findings(findings[a], findings[b]) < 0;
  });
  std::vector<Finding> sorted;
  sorted.reserve(findings.size());
  for (const std::size_t index : order) {
    sorted.push_back(std::move(findings[index]));
  }

  Report report;
  report.analysis = input.analysis;
  report.errors = input.errors;
  report.findings = std::move(sorted);
  report.tool_version = std::string(kToolVersion);
  report.files = metrics.files;
  report.source_lines = metrics.source_lines;
  report.analyzed_lines = metrics.analyzed_lines;
  report.duplicate_groups = metrics.duplicate_groups;
  report.duplicate_lines = metrics.duplicate_lines;
  report.duplication_percent = metrics.duplication_percent;
  report.complete = input.complete;
  report.schema_version = kReportSchemaVersion;
  return report;
}

}  // namespace tawn::report
