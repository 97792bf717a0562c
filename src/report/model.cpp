/*
 * Turns detected duplicate groups into an ordered report. build_report calls build_findings, which
 * splits the groups into shares of 64. Worker threads build each share's findings while the
 * calling thread computes the metrics, and the shares are collected in group order. build_report
 * then orders the findings with compare_findings and adds the totals from build_report_totals.
 * Each finding comes from build_finding_viewed, which checks every occurrence against its file,
 * turns normalized line ranges into 1-based physical lines and merges the occurrences' context
 * scopes. One FileViews supplies display paths and source text for every finding.
 */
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
#include "report/file_views.h"
#include "util/assert.h"
#include "util/in_order_work.h"

namespace tawn::report {
namespace {

using engine::DuplicateGroup;
using engine::Occurrence;
using engine::PreparedFile;

ReportError report_error(ReportErrorCode code, std::string message) {
  return ReportError{code, std::move(message)};
}

SourceViews source_views(const ReportInput& input) {
  return input.show_source ? SourceViews::Keep : SourceViews::Skip;
}

// Builds one finding; `views` covers the files of the report's groups.
Result<Finding, ReportErrorCode> build_finding_viewed(std::span<const PreparedFile> files,
                                                      const DuplicateGroup& group,
                                                      const ReportInput& input,
                                                      const FileViews& views) {
  // The fingerprint is computed first, so a fingerprint failure is returned before any occurrence
  // is checked.
  auto fingerprint = engine::compute_finding_fingerprint(files, group);
  if (!fingerprint) {
    return report_error(ReportErrorCode::FingerprintFailed,
                        "failed to fingerprint duplicate finding: " +
                            engine::format_fingerprint_error(fingerprint.error()));
  }

  // The group is const, so the occurrences are copied before sorting. Sorting by file first puts
  // occurrences of one file next to each other, which the counting loop below relies on.
  std::vector<Occurrence> occurrences = group.occurrences;
  std::sort(occurrences.begin(), occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
    return std::tie(a.file, a.first_line, a.length) < std::tie(b.file, b.first_line, b.length);
  });
  // Metrics already refused an empty group; reaching here without one is a bug.
  TAWN_ASSERT(!occurrences.empty());
  TAWN_ASSERT(occurrences.size() <= std::numeric_limits<std::uint32_t>::max());

  std::uint32_t file_count = 0;
  bool repeated_file = false;
  // Counts a new file at each change of file index. Example: files [0, 0, 3] gives file_count 2
  // with repeated_file set, which is Hybrid.
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    if (i == 0 || occurrences[i].file != occurrences[i - 1].file) {
      ++file_count;
    } else {
      repeated_file = true;
    }
  }
  const Distribution distribution =
      classify_distribution(file_count, repeated_file ? RepeatedFile::Yes : RepeatedFile::No);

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
    // Widened to 64 bits so first_line plus length cannot overflow; `end` is one past the last
    // normalized line.
    const std::uint64_t end = std::uint64_t{occurrence.first_line} + occurrence.length;
    // A zero length is rejected because `end - 1` below would then index the line before the
    // range. Example: first_line 10, length 5 in a file of 15 lines gives end 15, which passes,
    // and a last index of 14.
    if (occurrence.length == 0 || end > file.lines.size()) {
      return report_error(ReportErrorCode::InvalidRange,
                          "duplicate occurrence in file " + std::to_string(occurrence.file) +
                              " has invalid normalized range " +
                              std::to_string(occurrence.first_line) + ".." + std::to_string(end));
    }
    const ContextScope pair = views.context_scope(occurrence);
    // The first occurrence's scope is taken as it is; each later one is merged into the running
    // result.
    group_pair = group_pair ? merge_context_scope(*group_pair, pair) : pair;

    FindingLocation location;
    location.start_line = std::uint64_t{file.lines[occurrence.first_line].physical_line} + 1;
    location.end_line = std::uint64_t{file.lines[end - 1].physical_line} + 1;
    // Source text is gathered only on request, matching the Skip mode the views were built with
    // otherwise.
    if (input.show_source) {
      location.source = views.source_lines(occurrence.file, location.start_line, location.end_line);
    }
    location.path = views.display_path(occurrence.file);
    locations.push_back(std::move(location));
  }
  // Files come in path order, which mostly agrees with the order of their display paths.
  const auto location_less = [](const auto& a, const auto& b) {
    return compare_locations(a, b) < 0;
  };
  // The check skips the sort when the locations are already in order; stable_sort keeps equal
  // locations in file order.
  if (!std::is_sorted(locations.begin(), locations.end(), location_less)) {
    std::stable_sort(locations.begin(), locations.end(), location_less);
  }

  Finding finding;
  finding.code = std::string(kFindingCode);
  finding.fingerprint = std::move(fingerprint).value();
  finding.locations = std::move(locations);
  // The line count comes from the group's counted_lines, not from the length of a range.
  finding.lines = group.counted_lines;
  finding.occurrences = static_cast<std::uint32_t>(occurrences.size());
  finding.files = file_count;
  // group_pair is set here because the loop ran at least once, and every pass either returned or
  // assigned it.
  finding.context = group_pair->context;
  finding.distribution = distribution;
  finding.scope = group_pair->scope;
  return finding;
}

using FindingsResult = Result<std::vector<Finding>, ReportErrorCode>;

// Threads claim this many groups at a time, and one is started only for each such share.
constexpr std::size_t kGroupsPerClaim = 64;

std::size_t share_count(std::span<const DuplicateGroup> groups) {
  // Ceiling division: 130 groups give 3 shares (64, 64, 2), and 0 groups give 0 shares.
  return (groups.size() + kGroupsPerClaim - 1) / kGroupsPerClaim;
}

// The findings of one share of the groups, or the first failure among them.
FindingsResult build_share(std::span<const PreparedFile> files,
                           std::span<const DuplicateGroup> groups,
                           const ReportInput& input,
                           const FileViews& views,
                           std::size_t share) {
  const std::size_t begin = share * kGroupsPerClaim;
  // The last share is clipped to the number of groups.
  const std::size_t end = std::min(groups.size(), begin + kGroupsPerClaim);
  std::vector<Finding> findings;
  findings.reserve(end - begin);
  for (std::size_t g = begin; g < end; ++g) {
    // The first failing group's error is returned, and the findings already built for this share
    // are dropped.
    TAWN_TRY_ASSIGN(Finding finding, build_finding_viewed(files, groups[g], input, views));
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
  // Capped at the share count, so no more threads are asked for than there are shares.
  const auto threads = static_cast<std::size_t>(std::min<std::uint64_t>(input.threads, shares));
  // Built once over all groups on the calling thread and passed by reference to every share.
  const FileViews views(files, groups, input.display_root, source_views(input));
  // Stays empty until the metrics callback runs; the assertion after the run depends on that
  // callback having run.
  std::optional<Result<engine::Metrics, engine::MetricsError>> metrics;
  std::vector<Finding> findings;
  findings.reserve(groups.size());
  std::optional<ReportError> failure;
  // A run whose calling thread works never fails to start.
  static_cast<void>(util::for_each_result_in_order(
      util::InOrderWork{shares, threads},
      [&] {
        // The outer callable yields the worker that builds one share from its index.
        return [&](std::size_t share) { return build_share(files, groups, input, views, share); };
      },
      [](const FindingsResult& built) { return !built; },
      [&](FindingsResult built) {
        // Stores the failure of the earliest failing share; returning false stops the taking of
        // later shares.
        if (!built) {
          failure = std::move(built).error();
          return false;
        }
        // Shares arrive in order, so appending keeps the findings in group order.
        std::move(built->begin(), built->end(), std::back_inserter(findings));
        return true;
      },
      [&] {
        // The metrics run on the calling thread; returning false reports that they failed.
        metrics = engine::compute_metrics(files, groups);
        return metrics->has_value();
      }));
  TAWN_ASSERT(metrics.has_value());
  // Metrics failure is checked before share failure, so an invalid group is reported as
  // MetricsInvalid even when a share also failed.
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
  // Uses only operator< and maps the result to -1, 0 or 1.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

Distribution classify_distribution(std::uint32_t files, RepeatedFile repeated) {
  // Zero or one file gives SameFile. Three files give Hybrid when one file repeats and CrossFile
  // when none does.
  if (files < 2) {
    return Distribution::SameFile;
  }
  return repeated == RepeatedFile::Yes ? Distribution::Hybrid : Distribution::CrossFile;
}

std::string_view distribution_name(Distribution distribution) {
  switch (distribution) {
    case Distribution::SameFile:
      return "same-file";
    case Distribution::CrossFile:
      return "cross-file";
    case Distribution::Hybrid:
      return "hybrid";
  }
  // Reached only with a value outside the enumerators, which falls back to "same-file".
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
    // Narrows string::compare's arbitrary sign to -1 or 1.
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
  // The arguments are swapped so more lines sort first: a 40-line finding against a 12-line one
  // yields -1.
  if (const int by_lines = three_way(b.lines, a.lines); by_lines != 0) {
    return by_lines;
  }
  // Compares the common prefix of both lists; when it is equal, the shorter list comes first.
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
  // These views cover only this one group.
  const FileViews views(files, std::span(&group, 1), input.display_root, source_views(input));
  return build_finding_viewed(files, group, input, views);
}

Result<Report, ReportErrorCode> build_report(std::span<const PreparedFile> files,
                                             std::span<const DuplicateGroup> groups,
                                             const ReportInput& input) {
  // Errors from the metrics or from any finding are returned unchanged.
  TAWN_TRY_ASSIGN(auto built, build_findings(files, groups, input));
  const engine::Metrics& metrics = built.first;
  std::vector<Finding>& findings = built.second;
  // Indexes are sorted rather than the findings, which are costly to move.
  std::vector<std::size_t> order(findings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // stable_sort keeps group order among findings that compare equal, so the thread count cannot
  // change the output.
  std::stable_sort(order.begin(), order.end(), [&findings](std::size_t a, std::size_t b) {
    return compare_findings(findings[a], findings[b]) < 0;
  });
  std::vector<Finding> sorted;
  sorted.reserve(findings.size());
  for (const std::size_t index : order) {
    // Each index appears once, so each finding is moved exactly once.
    sorted.push_back(std::move(findings[index]));
  }

  // The totals come from the metrics, not from the list of findings.
  Report report = build_report_totals(metrics, input);
  report.findings = std::move(sorted);
  return report;
}

Report build_report_totals(const engine::Metrics& metrics, const ReportInput& input) {
  Report report;
  report.analysis = input.analysis;
  report.errors = input.errors;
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
