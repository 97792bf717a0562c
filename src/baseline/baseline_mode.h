#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// The part of the project a scan covered, by project-relative name: all of it when a scanned
// path is the project root or lies above it, else the names of the scanned paths inside it.
struct ScanScope {
  bool whole_project = false;
  std::vector<std::string> paths;
};

// The scope of a scan of `paths` (relative to the current directory or absolute): each is made
// absolute and normalized without touching the file system, the way discovery names the files
// below it. A path outside the project covers nothing.
ScanScope scan_scope(std::span<const std::filesystem::path> paths,
                     const std::filesystem::path& project_root);

// Whether the project-relative `path` is one of `scope`'s paths or lies below one.
bool scope_covers(const ScanScope& scope, std::string_view path);

struct BaselineStatusRequest {
  std::filesystem::path path;  // the --baseline-status value, else the --prune-baseline value
  bool prune = false;          // --prune-baseline given and --baseline-status not
  StatusFormat format = StatusFormat::Text;
  bool fail_on_stale = false;      // --fail-on-stale
  platform::WriteTarget target{};  // when pruning: what validation found `path` to be
  // When pruning: what the scan covered. Debt outside it is not stale but unseen, so a prune
  // of part of the project would drop it; such a prune is refused.
  ScanScope scope{};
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
// `fail_on_stale`; else 0. A prune whose baseline names a path outside `scope` fails with Prune
// before anything is compared or written. Fails with Load, Compare, SerializeLoaded,
// SerializePruned, Prune or RenderStatus.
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
