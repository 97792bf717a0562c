/*
 * Loads, validates, renders and writes baseline documents. load_baseline reads the file under a
 * size cap, checks that it is UTF-8 and hands it to parse_baseline_text. It then checks the
 * version and the normalization switches before validate_baseline_groups puts the groups in
 * canonical order. render_baseline_json validates a copy and emits JSON through the local writer
 * helpers in a fixed member order. write_baseline renders first and only then passes the bytes to
 * util::write_destination. Validation sorts in place, so a caller sees canonical order once it
 * succeeds.
 */
#include "baseline/baseline_file.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "baseline/baseline_reader.h"
#include "engine/project_path.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "util/destination_file.h"
#include "util/json_writer.h"
#include "util/quoted.h"
#include "util/unicode.h"

namespace tawn::baseline {

namespace {

// A valid fingerprint is this 7-character prefix plus 64 digits, exactly 71 characters in all.
constexpr std::string_view kFingerprintPrefix = "sha256:";
constexpr std::size_t kFingerprintDigits = 64;

// About seven million groups; parsing a larger document would take many times its size.
constexpr std::uint64_t kMaxBaselineBytes = std::uint64_t{1} << 30;

// Orders by path first, with the count breaking ties. It sorts a group's occurrences and also
// compares whole occurrence lists lexicographically in canonical_group_less.
bool path_count_less(const BaselinePathCount& a, const BaselinePathCount& b) {
  if (a.path != b.path) {
    return a.path < b.path;
  }
  return a.count < b.count;
}

// Checks one group in its stored order, then sorts its paths and rejects a repeated one.
Result<void, BaselineError> validate_group(BaselineGroup& group) {
  // The checks run in a fixed order: fingerprint, line count, empty list, then each occurrence's
  // path and count in stored order. A group with several faults therefore always reports the same
  // first one.
  if (!is_valid_baseline_fingerprint(group.fingerprint)) {
    return invalid_fingerprint_error(group.fingerprint);
  }
  if (group.lines == 0) {
    return no_duplicate_lines_error(group.fingerprint);
  }
  if (group.occurrences.empty()) {
    return no_occurrence_paths_error(group.fingerprint);
  }
  for (const BaselinePathCount& occurrence : group.occurrences) {
    if (!is_valid_baseline_path(occurrence.path)) {
      return invalid_path_error(occurrence.path);
    }
    if (occurrence.count == 0) {
      return zero_count_error(group.fingerprint, occurrence.path);
    }
  }
  // Sorting places equal paths next to each other, so adjacent_find can see a repeat. For example,
  // (b,2),(a,1),(b,3) sorts to (a,1),(b,2),(b,3), and path b is reported.
  std::stable_sort(group.occurrences.begin(), group.occurrences.end(), path_count_less);
  const auto repeated = std::adjacent_find(
      group.occurrences.begin(),
      group.occurrences.end(),
      [](const BaselinePathCount& a, const BaselinePathCount& b) { return a.path == b.path; });
  if (repeated != group.occurrences.end()) {
    return duplicate_path_entry_error(group.fingerprint, repeated->path);
  }
  return {};
}

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  auto text = platform::read_regular_file(path, kMaxBaselineBytes);
  if (!text) {
    // A path that exists but is not a regular file maps to invalid_argument with its own text. Any
    // other OS failure keeps its code and OS message, which load_baseline appends after the path.
    if (text.error().not_regular) {
      return Error<std::error_code>{std::make_error_code(std::errc::invalid_argument),
                                    "not a regular file"};
    }
    const platform::OsError error = text.error().error;
    return Error<std::error_code>{platform::to_error_code(error),
                                  platform::os_error_message(error)};
  }
  return std::move(text).value();
}

// Each occurrence becomes an object with path, then count. If a field fails, TAWN_TRY returns at
// once and the error climbs to render_baseline_json as SerializeFailed.
util::JsonResult write_path_count(util::JsonWriter& writer, const BaselinePathCount& entry) {
  writer.begin_object();
  TAWN_TRY(util::serialize_field(writer, "path", entry.path));
  TAWN_TRY(util::serialize_field(writer, "count", entry.count));
  writer.end_object();
  return {};
}

util::JsonResult write_group(util::JsonWriter& writer, const BaselineGroup& group) {
  writer.begin_object();
  TAWN_TRY(util::serialize_field(writer, "fingerprint", group.fingerprint));
  TAWN_TRY(util::serialize_field(writer, "lines", group.lines));
  TAWN_TRY(util::serialize_list_field(writer, "occurrences", group.occurrences, write_path_count));
  writer.end_object();
  return {};
}

// Writes fields only; the enclosing object is opened and closed by serialize_record_field in
// write_document.
util::JsonResult write_normalization(util::JsonWriter& writer,
                                     const BaselineNormalization& normalization) {
  TAWN_TRY(util::serialize_field(writer, "ignore_comments", normalization.ignore_comments));
  TAWN_TRY(util::serialize_field(writer, "ignore_docstrings", normalization.ignore_docstrings));
  TAWN_TRY(util::serialize_field(writer, "ignore_imports", normalization.ignore_imports));
  TAWN_TRY(util::serialize_field(writer, "ignore_signatures", normalization.ignore_signatures));
  return {};
}

// The member order (version, normalization, groups) together with the canonical group order fixes
// the bytes, so equal baselines render identically.
util::JsonResult write_document(util::JsonWriter& writer,
                                std::uint8_t version,
                                const BaselineNormalization& normalization,
                                const std::vector<BaselineGroup>& groups) {
  writer.begin_object();
  TAWN_TRY(util::serialize_field(writer, "version", version));
  TAWN_TRY(util::serialize_record_field(writer, "normalization", [&](util::JsonWriter& w) {
    return write_normalization(w, normalization);
  }));
  TAWN_TRY(util::serialize_list_field(writer, "groups", groups, write_group));
  writer.end_object();
  return {};
}

}  // namespace

// The aggregate is filled positionally, so the four switches here must stay in
// BaselineNormalization's member order.
BaselineNormalization to_baseline_normalization(const engine::NormalizationOptions& options) {
  return BaselineNormalization{options.ignore_comments,
                               options.ignore_docstrings,
                               options.ignore_imports,
                               options.ignore_signatures};
}

// When fingerprint and lines are equal, the occurrence lists decide. For example, [(a,1)] sorts
// before [(a,2)], and before [(a,1),(b,1)] because it is a prefix of it.
bool canonical_group_less(const BaselineGroup& a, const BaselineGroup& b) {
  if (a.fingerprint != b.fingerprint) {
    return a.fingerprint < b.fingerprint;
  }
  if (a.lines != b.lines) {
    return a.lines < b.lines;
  }
  return std::lexicographical_compare(a.occurrences.begin(),
                                      a.occurrences.end(),
                                      b.occurrences.begin(),
                                      b.occurrences.end(),
                                      path_count_less);
}

bool is_valid_baseline_path(std::string_view path) {
  // The same serialized form that project-relative paths take.
  return engine::is_serialized_project_path(path);
}

// The length and prefix are checked first, so a 70-character string fails before any digit is
// examined. Upper-case hex digits are rejected.
bool is_valid_baseline_fingerprint(std::string_view fingerprint) {
  if (fingerprint.size() != kFingerprintPrefix.size() + kFingerprintDigits ||
      !fingerprint.starts_with(kFingerprintPrefix)) {
    return false;
  }
  return std::all_of(fingerprint.begin() + static_cast<std::ptrdiff_t>(kFingerprintPrefix.size()),
                     fingerprint.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Every group is validated and its occurrences sorted before the outer sort, because
// canonical_group_less compares occurrence lists. The fingerprint is the primary sort key, so
// repeated fingerprints end up adjacent.
Result<void, BaselineError> validate_baseline_groups(std::vector<BaselineGroup>& groups) {
  for (BaselineGroup& group : groups) {
    TAWN_TRY(validate_group(group));
  }
  std::stable_sort(groups.begin(), groups.end(), canonical_group_less);
  const auto repeated = std::adjacent_find(
      groups.begin(), groups.end(), [](const BaselineGroup& a, const BaselineGroup& b) {
        return a.fingerprint == b.fingerprint;
      });
  if (repeated != groups.end()) {
    return duplicate_group_fingerprint_error(repeated->fingerprint);
  }
  return {};
}

BaselineResult<Baseline> load_baseline(const std::filesystem::path& path,
                                       const BaselineNormalization& current) {
  auto text = read_whole_file(path);
  if (!text) {
    return read_failed_error(path, text.error().message);
  }
  // Invalid UTF-8 is reported as a read failure, before the parser ever sees the text.
  if (!util::is_valid_utf8(*text)) {
    return read_failed_error(path, "file is not valid UTF-8");
  }
  auto parsed = parse_baseline_text(*text);
  if (!parsed) {
    return parse_failed_error(path, parsed.error().message);
  }
  Baseline baseline = std::move(parsed).value();
  // The version is checked before the switches and the groups, so a file from another schema
  // reports its version rather than a mismatch or a validation error.
  if (baseline.version != kBaselineVersion) {
    return unsupported_version_error(baseline.version);
  }
  if (baseline.normalization != current) {
    return normalization_mismatch_error(baseline.normalization, current);
  }
  TAWN_TRY(validate_baseline_groups(baseline.groups));
  return baseline;
}

BaselineResult<std::string> render_baseline_json(const Baseline& baseline) {
  if (baseline.version != kBaselineVersion) {
    return unsupported_version_error(baseline.version);
  }
  // Works on a copy because validation sorts in place and the caller's baseline must stay
  // unchanged.
  std::vector<BaselineGroup> groups = baseline.groups;
  TAWN_TRY(validate_baseline_groups(groups));
  util::JsonWriter writer;
  if (auto written = write_document(writer, baseline.version, baseline.normalization, groups);
      !written) {
    return serialize_failed_error(written.error().message);
  }
  return writer.finish();
}

Result<std::optional<util::DeferredWrite>, BaselineError> write_baseline(
    const std::filesystem::path& path,
    const platform::WriteTarget& target,
    const Baseline& baseline) {
  // Rendering happens before anything on disk is touched, so its errors return unchanged and leave
  // the destination as it was.
  TAWN_TRY_ASSIGN(auto text, render_baseline_json(baseline));
  auto written = util::write_destination(
      path,
      target,
      text,
      std::string(kWriteBaselineStep) + "failed to write baseline " + util::quoted_path(path));
  // The I/O error text from write_destination is wrapped as WriteFailed with the baseline path in
  // front.
  if (!written) {
    return write_failed_error(path, written.error().message);
  }
  return std::move(written).value();
}

}  // namespace tawn::baseline
