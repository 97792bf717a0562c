/*
 * Renders the JSON report document: the scalar and block members in a fixed order, then the
 * findings array, which is built in parallel. Findings are cut into shares of `kFindingsPerClaim`.
 * A first pass renders every share on worker threads, records each share's size and keeps texts
 * while the running total stays within `kept_bytes`. Prefix sums turn the sizes into offsets, and
 * the writer is extended once by the total. Kept texts are then copied into place, and a second
 * parallel pass renders the dropped shares again, straight into their slots.
 */
#include "report/json_report.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "report/json_error.h"
#include "report/json_fields.h"
#include "util/assert.h"
#include "util/in_order_work.h"

namespace tawn::report {

namespace {

// Findings are rendered this many at a time, and a thread is started only for each such share.
constexpr std::size_t kFindingsPerClaim = 256;

// The text of share `share` of the findings as elements of the report's "findings" array.
Result<std::string, util::JsonErrorCode> render_share(const std::vector<Finding>& findings,
                                                      std::size_t share,
                                                      const FindingSerializer& serialize) {
  // For example, 600 findings make 3 shares, and share 2 covers findings 512 to 599.
  const std::size_t begin = share * kFindingsPerClaim;
  const std::size_t end = std::min(findings.size(), begin + kFindingsPerClaim);
  // Inside the report object and its findings array.
  util::JsonWriter writer = util::JsonWriter::array_elements(2, begin);
  for (std::size_t f = begin; f < end; ++f) {
    TAWN_TRY(serialize(writer, findings[f]));
  }
  return writer.finish_elements();
}

// The findings are rendered for the size of each share, and the document is sized once. The
// shares' texts are kept up to `kept_bytes` and copied into place; the others are rendered
// again, straight into place: holding every share until all are rendered would keep a large
// report's findings twice over, which costs more than rendering them again.
util::JsonResult serialize_findings(util::JsonWriter& writer,
                                    const std::vector<Finding>& findings,
                                    std::uint64_t threads,
                                    std::size_t kept_bytes,
                                    const FindingSerializer& serialize) {
  // Ceiling division: 600 findings give (600 + 255) / 256 = 3 shares, and no findings give 0.
  const std::size_t shares = (findings.size() + kFindingsPerClaim - 1) / kFindingsPerClaim;
  // The thread count never exceeds the number of shares, so no thread is started without a share
  // to render.
  const auto thread_count = static_cast<std::size_t>(std::min<std::uint64_t>(threads, shares));
  // Slot `share + 1` first receives that share's size; `partial_sum` later turns the sizes into
  // starting offsets. For example, sizes {10, 20, 5} become {0, 10, 30, 35}.
  std::vector<std::size_t> offsets(shares + 1, 0);
  std::vector<std::optional<std::string>> kept(shares);
  // `fetch_add` returns the total before this share, so a share is kept only while the total
  // including it stays within `kept_bytes`. Which shares are kept depends on the order the threads
  // finish in, but the document's text does not.
  std::atomic<std::size_t> rendered_bytes{0};
  TAWN_TRY(util::first_failure_in_order<util::JsonErrorCode>(
      util::InOrderWork{shares, thread_count}, [&] {
        return [&](std::size_t share) -> util::JsonResult {
          TAWN_TRY_ASSIGN(std::string text, render_share(findings, share, serialize));
          // Each share writes only its own slots in `offsets` and `kept`, so the threads need no
          // lock.
          offsets[share + 1] = text.size();
          if (rendered_bytes.fetch_add(text.size(), std::memory_order_relaxed) + text.size() <=
              kept_bytes) {
            kept[share] = std::move(text);
          }
          return {};
        };
      }));
  // This runs only after the first pass has succeeded, so every size is known.
  std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
  writer.key("findings");
  writer.begin_array();
  // The whole findings text is sized at once, and `offsets.back()` is the sum of every share's
  // size; each share is then written at its own offset.
  char* const place = writer.extend_elements(offsets.back());
  std::vector<std::size_t> dropped;
  for (std::size_t share = 0; share < shares; ++share) {
    if (kept[share]) {
      std::copy(kept[share]->begin(), kept[share]->end(), place + offsets[share]);
      // The kept text is freed right after it is copied, so the document and the kept texts are
      // not both held in full.
      kept[share].reset();
    } else {
      dropped.push_back(share);
    }
  }
  // `part` indexes `dropped`, so this second pass touches only the shares whose text was not kept.
  TAWN_TRY(util::first_failure_in_order<util::JsonErrorCode>(
      util::InOrderWork{dropped.size(), thread_count}, [&] {
        return [&](std::size_t part) -> util::JsonResult {
          const std::size_t share = dropped[part];
          TAWN_TRY_ASSIGN(const std::string text, render_share(findings, share, serialize));
          // A second rendering must match the first byte for byte in length, or it would spill
          // into the next share's slot.
          TAWN_ASSERT(text.size() == offsets[share + 1] - offsets[share]);
          std::copy(text.begin(), text.end(), place + offsets[share]);
          return {};
        };
      }));
  writer.end_array();
  return {};
}

util::JsonResult serialize_report_members(util::JsonWriter& writer,
                                          const Report& report,
                                          std::uint64_t threads,
                                          std::size_t kept_bytes,
                                          const FindingSerializer& serialize) {
  // The members are written in this order, and the findings come last, after every scalar member.
  TAWN_TRY(serialize_field(writer, "schema_version", report.schema_version));
  TAWN_TRY(serialize_field(writer, "tool_version", report.tool_version));
  TAWN_TRY(serialize_field(writer, "complete", report.complete));
  TAWN_TRY(serialize_record_field(writer, "analysis", [&](util::JsonWriter& inner) {
    return serialize_analysis_block(inner, report.analysis);
  }));
  TAWN_TRY(serialize_list_field(writer, "errors", report.errors, serialize_app_error));
  TAWN_TRY(serialize_field(writer, "files", report.files));
  TAWN_TRY(serialize_field(writer, "source_lines", report.source_lines));
  TAWN_TRY(serialize_field(writer, "analyzed_lines", report.analyzed_lines));
  TAWN_TRY(serialize_field(writer, "duplicate_groups", report.duplicate_groups));
  TAWN_TRY(serialize_field(writer, "duplicate_lines", report.duplicate_lines));
  TAWN_TRY(serialize_field(writer, "duplication_percent", report.duplication_percent));
  return serialize_findings(writer, report.findings, threads, kept_bytes, serialize);
}

}  // namespace

util::JsonResult serialize_field(util::JsonWriter& writer,
                                 std::string_view key,
                                 Distribution value) {
  return serialize_field(writer, key, distribution_name(value));
}

util::JsonResult serialize_analysis_block(util::JsonWriter& writer,
                                          const engine::AnalysisSettings& analysis) {
  TAWN_TRY(serialize_field(writer, "min_lines", analysis.min_lines));
  TAWN_TRY(serialize_field(writer, "ignore_comments", analysis.ignore_comments));
  TAWN_TRY(serialize_field(writer, "ignore_docstrings", analysis.ignore_docstrings));
  TAWN_TRY(serialize_field(writer, "ignore_imports", analysis.ignore_imports));
  TAWN_TRY(serialize_field(writer, "ignore_signatures", analysis.ignore_signatures));
  TAWN_TRY(serialize_field(writer, "same_file", analysis.same_file));
  TAWN_TRY(serialize_field(writer, "hidden", analysis.hidden));
  TAWN_TRY(serialize_field(writer, "exclude", analysis.exclude));
  TAWN_TRY(serialize_field(writer, "baseline_enabled", analysis.baseline_enabled));
  TAWN_TRY(serialize_field(writer, "focus", analysis.focus));
  TAWN_TRY(serialize_field(writer, "virtual_source", analysis.virtual_source));
  return serialize_field(writer, "keep_going", analysis.keep_going);
}

util::JsonResult serialize_finding(util::JsonWriter& writer, const Finding& finding) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "code", finding.code));
  TAWN_TRY(serialize_field(writer, "fingerprint", finding.fingerprint));
  TAWN_TRY(serialize_field(writer, "lines", finding.lines));
  TAWN_TRY(serialize_field(writer, "context", finding.context));
  TAWN_TRY(serialize_field(writer, "scope", finding.scope));
  TAWN_TRY(serialize_field(writer, "occurrences", finding.occurrences));
  TAWN_TRY(serialize_field(writer, "files", finding.files));
  TAWN_TRY(serialize_field(writer, "distribution", finding.distribution));
  // Each location is written as an element of the `locations` array with `serialize_location`.
  TAWN_TRY(serialize_list_field(writer, "locations", finding.locations, serialize_location));
  writer.end_object();
  return {};
}

util::JsonResult serialize_location(util::JsonWriter& writer, const FindingLocation& location) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "path", location.path));
  TAWN_TRY(serialize_field(writer, "start_line", location.start_line));
  TAWN_TRY(serialize_field(writer, "end_line", location.end_line));
  // The `source` member appears only when the location carries source text.
  if (location.source) {
    TAWN_TRY(serialize_field(writer, "source", *location.source));
  }
  writer.end_object();
  return {};
}

Result<std::string, ReportErrorCode> render_json_report(const Report& report,
                                                        std::uint64_t threads,
                                                        std::size_t kept_bytes,
                                                        const FindingSerializer& serialize) {
  util::JsonWriter writer;
  writer.begin_object();
  // Any writer failure becomes the report's JSON serialization error, carrying the writer's
  // message, and the partly written text is dropped.
  if (auto written = serialize_report_members(writer, report, threads, kept_bytes, serialize);
      !written) {
    return make_serialize_json_error(written.error().message);
  }
  writer.end_object();
  return writer.finish();
}

}  // namespace tawn::report
