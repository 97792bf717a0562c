#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"
#include "platform/file.h"
#include "util/destination_file.h"
#include "util/result.h"

// The three baseline branches of an analysis run, one call each. A failure names the step
// that failed (the run wraps each step with its own prefix and kind) and carries the
// component error's display text as its message; the path to attach is always the baseline
// path the caller passed in, except for Build and RenderStatus, which have none.
namespace tawn::baseline {

enum class BaselineStep : std::uint8_t {
  Build,            // building the baseline from the detected groups
  Write,            // writing the --write-baseline file
  Load,             // loading the file (status, prune or active baseline)
  Compare,          // comparing for --baseline-status / --prune-baseline
  SerializeLoaded,  // rendering the loaded baseline before pruning
  SerializePruned,  // rendering the pruned baseline
  Prune,            // writing the pruned baseline
  Apply,            // comparing for an active baseline
  RenderStatus,     // rendering the status as JSON
};

using BaselineStepFailure = Error<BaselineStep>;

// What the branches need from a finished detection.
struct BaselineScan {
  std::span<const engine::PreparedFile> files;  // the corpus files, in corpus order
  engine::NormalizationOptions normalization;   // the run's effective switches
  std::filesystem::path project_root;           // absolute
};

// --write-baseline PATH: builds the baseline of every detected group and replaces PATH
// atomically (relative to the current directory, as written). On success the run ends with
// empty output and exit code 0, and with the document to print when PATH names one of the
// process's own descriptors. `target` is what validation found PATH to be. Fails with Build
// or Write.
Result<std::optional<util::DeferredWrite>, BaselineStep> write_current_baseline(
    const BaselineScan& scan,
    std::span<const engine::DuplicateGroup> groups,
    const std::filesystem::path& path,
    const platform::WriteTarget& target);

enum class StatusFormat : std::uint8_t { Text, Json };

struct BaselineStatusRequest {
  std::filesystem::path path;  // the --baseline-status value, else the --prune-baseline value
  bool prune = false;          // --prune-baseline given and --baseline-status not
  StatusFormat format = StatusFormat::Text;
  bool fail_on_stale = false;      // --fail-on-stale
  platform::WriteTarget target{};  // when pruning: what validation found `path` to be
};

// The standard output and exit code that end a status or prune run.
struct BaselineStatusOutput {
  std::string text;
  int exit_code = 0;
  std::optional<util::DeferredWrite> document;  // the pruned file, to print after `text`
};

// --baseline-status / --prune-baseline: loads the file, compares, and when pruning rewrites the
// file only if the pruned baseline renders differently from the loaded one. The status always
// describes the loaded baseline. Exit code 1 with active occurrences, or stale ones under
// `fail_on_stale`; else 0. Fails with Load, Compare, SerializeLoaded, SerializePruned, Prune or
// RenderStatus.
Result<BaselineStatusOutput, BaselineStep> run_baseline_status(
    const BaselineScan& scan,
    std::vector<engine::DuplicateGroup> groups,
    const BaselineStatusRequest& request);

// An active baseline (--baseline, else the configured one): the detected groups that still
// have active occurrences, whole and in detection order; they replace the detected groups for
// the rest of the run. Fails with Load or Apply.
Result<std::vector<engine::DuplicateGroup>, BaselineStep> apply_active_baseline(
    const BaselineScan& scan,
    std::vector<engine::DuplicateGroup> groups,
    const std::filesystem::path& path);

}  // namespace tawn::baseline
