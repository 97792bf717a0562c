#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "baseline/baseline_error.h"
#include "engine/prepared_file.h"
#include "util/destination_file.h"

namespace tawn::baseline {

// The normalization switches a baseline was made with, in the order of NormalizationOptions.
struct BaselineNormalization {
  bool ignore_comments = false;
  bool ignore_docstrings = false;
  bool ignore_imports = false;
  bool ignore_signatures = false;
  friend bool operator==(const BaselineNormalization&, const BaselineNormalization&) = default;
};

BaselineNormalization to_baseline_normalization(const engine::NormalizationOptions& options);

// How many occurrences of a group lie in one file (a project-relative path with "/").
struct BaselinePathCount {
  std::string path;
  std::uint32_t count = 0;
  friend bool operator==(const BaselinePathCount&, const BaselinePathCount&) = default;
};

// One accepted duplicate group: "sha256:" + 64 hex digits, its counted lines, its paths.
struct BaselineGroup {
  std::string fingerprint;
  std::uint32_t lines = 0;
  std::vector<BaselinePathCount> occurrences;
  friend bool operator==(const BaselineGroup&, const BaselineGroup&) = default;
};

// The whole baseline file; members in the order of its JSON text.
struct Baseline {
  std::uint8_t version = kBaselineVersion;
  BaselineNormalization normalization;
  std::vector<BaselineGroup> groups;
  friend bool operator==(const Baseline&, const Baseline&) = default;
};

// Canonical group order: fingerprint, then lines, then the occurrence lists (path, count),
// all texts bytewise.
bool canonical_group_less(const BaselineGroup& a, const BaselineGroup& b);

// Whether `path` may be stored in a baseline: non-empty, no leading or trailing "/", no
// backslash or NUL, no drive form "X:", and no empty, "." or ".." segment.
bool is_valid_baseline_path(std::string_view path);
// Whether `fingerprint` is "sha256:" followed by exactly 64 lower-case hexadecimal digits.
bool is_valid_baseline_fingerprint(std::string_view fingerprint);

// Checks every group (fingerprint, lines, paths, counts, repeated paths), group by group in
// stored order, then sorts the groups canonically (each group's paths sorted too) and rejects
// a repeated fingerprint. Sorting is stable and happens in place; on failure the list may be
// partly sorted.
Result<void, BaselineError> validate_baseline_groups(std::vector<BaselineGroup>& groups);

// Reads, parses and validates the baseline file at `path`: UTF-8 text, strict JSON mapped onto
// the records (exact members, objects or positional arrays), version 1, the same switches as
// `current`, valid groups. The result is in canonical order. Fails with ReadFailed,
// ParseFailed, UnsupportedVersion, NormalizationMismatch or a validation error.
BaselineResult<Baseline> load_baseline(const std::filesystem::path& path,
                                       const BaselineNormalization& current);

// The canonical JSON text of `baseline` (two-space indentation, no final newline), validated
// and canonically ordered on a copy; `baseline` is not changed. Fails with UnsupportedVersion,
// a validation error or SerializeFailed. Equal contents give equal bytes.
BaselineResult<std::string> render_baseline_json(const Baseline& baseline);

// Renders `baseline` and replaces the file at `path` (as given, relative to the current
// directory) through a temporary sibling, so a failure leaves the old file in place; a device
// or FIFO is written through instead, and a path naming one of the process's own descriptors
// gives back the document for the run to print; `target` is what validation found `path` to be.
// Rendering errors come back unchanged before anything is touched; I/O failures are
// WriteFailed.
Result<std::optional<util::DeferredWrite>, BaselineError> write_baseline(
    const std::filesystem::path& path,
    const platform::WriteTarget& target,
    const Baseline& baseline);

}  // namespace tawn::baseline
