/*
 * Runs the three baseline branches of an analysis: writing a fresh baseline, reporting status or
 * pruning, and filtering the detected groups through an active baseline. Each branch builds or
 * loads a Baseline through baseline_file and the compare helpers. Any BaselineFailure is turned
 * into a BaselineStepFailure that carries the step and the formatted message. Pruning also uses a
 * ScanScope, built by scan_scope from the scanned paths, to refuse a prune when the baseline names
 * files the scan did not reach.
 */
#include "baseline/baseline_mode.h"

#include <algorithm>
#include <utility>

#include "baseline/baseline_compare.h"
#include "baseline/baseline_file.h"
#include "baseline/baseline_status.h"
#include "baseline/group_fingerprint.h"
#include "util/path_components.h"
#include "util/quoted.h"

namespace tawn::baseline {

namespace {

// Keeps only the display text of the component error, because the run attaches its own prefix and
// path for each step.
BaselineStepFailure failed(BaselineStep step, const BaselineFailure& error) {
  return BaselineStepFailure{step, format_baseline_error(error)};
}

// Text rendering cannot fail; only a JSON rendering error becomes a RenderStatus failure.
Result<std::string, BaselineStep> render_status(const BaselineStatus& status, StatusFormat format) {
  if (format == StatusFormat::Text) {
    return render_baseline_status_text(status);
  }
  auto rendered = render_baseline_status_json(status);
  if (!rendered) {
    return BaselineStepFailure{BaselineStep::RenderStatus, rendered.error().message};
  }
  return std::move(rendered).value();
}

// Writes the pruned baseline unless it renders to the same bytes as the loaded one, so an
// unchanged file keeps its bytes and timestamp whatever its formatting.
Result<std::optional<util::DeferredWrite>, BaselineStep> prune_file(
    const BaselineStatusRequest& request, const Baseline& loaded, const Baseline& pruned) {
  // Both renders validate and sort canonically, so comparing the bytes compares contents
  // regardless of the order or formatting of the loaded file.
  auto before = render_baseline_json(loaded);
  if (!before) {
    return failed(BaselineStep::SerializeLoaded, before.error());
  }
  auto after = render_baseline_json(pruned);
  if (!after) {
    return failed(BaselineStep::SerializePruned, after.error());
  }
  // An empty optional means nothing was written and there is no document to print.
  if (*before == *after) {
    return std::optional<util::DeferredWrite>();
  }
  auto written = write_baseline(request.path, request.target, pruned);
  if (!written) {
    return failed(BaselineStep::Prune, written.error());
  }
  return std::move(written).value();
}

// The first path the baseline names that the scan did not cover.
const std::string* first_unscanned_path(const Baseline& baseline, const ScanScope& scope) {
  // Groups and occurrences are canonically sorted after loading, so the path reported is the first
  // one in that order.
  for (const BaselineGroup& group : baseline.groups) {
    for (const BaselinePathCount& occurrence : group.occurrences) {
      if (!scope_covers(scope, occurrence.path)) {
        return &occurrence.path;
      }
    }
  }
  return nullptr;
}

}  // namespace

ScanScope scan_scope(std::span<const std::filesystem::path> paths,
                     const std::filesystem::path& project_root) {
  ScanScope scope;
  for (const std::filesystem::path& path : paths) {
    std::error_code failed;
    // Resolves against the current directory; the error_code overload reports a failure instead of
    // throwing.
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (failed) {
      continue;  // then it covers nothing, and a prune is refused rather than guessed
    }
    const std::filesystem::path normal = util::normalize_lexically(absolute);
    // The project root lies at or below this scanned path; for example, root /p with scanned /p or
    // / covers everything.
    if (util::components_below(util::path_text(project_root), util::path_text(normal))) {
      scope.whole_project = true;
      continue;
    }
    // A path inside the root adds its project-relative name; for example, /p/src adds "src".
    if (auto relative = util::relative_below(normal, project_root)) {
      scope.paths.push_back(std::move(*relative));
    }
  }
  return scope;
}

bool scope_covers(const ScanScope& scope, std::string_view path) {
  if (scope.whole_project) {
    return true;
  }
  // A scanned path covers itself and everything below it; for example, "src" covers "src/a.py".
  return std::any_of(scope.paths.begin(), scope.paths.end(), [&](const std::string& scanned) {
    return util::components_below(path, scanned).has_value();
  });
}

Result<std::optional<util::DeferredWrite>, BaselineStep> write_current_baseline(
    const BaselineScan& scan,
    std::span<const engine::DuplicateGroup> groups,
    const std::filesystem::path& path,
    const platform::WriteTarget& target) {
  // Uses the run's effective switches, which a later load with the same options compares against.
  auto built = build_baseline(
      scan.files, groups, to_baseline_normalization(scan.normalization), scan.project_root);
  if (!built) {
    return failed(BaselineStep::Build, built.error());
  }
  auto written = write_baseline(path, target, *built);
  if (!written) {
    return failed(BaselineStep::Write, written.error());
  }
  return std::move(written).value();
}

Result<BaselineStatusOutput, BaselineStep> run_baseline_status(
    const BaselineScan& scan,
    std::vector<engine::DuplicateGroup> groups,
    const BaselineStatusRequest& request) {
  auto loaded = load_baseline(request.path, to_baseline_normalization(scan.normalization));
  if (!loaded) {
    return failed(BaselineStep::Load, loaded.error());
  }
  // Checked before comparing, so a refused prune produces no status output and writes nothing.
  if (const std::string* unscanned =
          request.prune ? first_unscanned_path(*loaded, request.scope) : nullptr) {
    return BaselineStepFailure{BaselineStep::Prune,
                               "baseline path " + util::quoted_form(*unscanned) +
                                   " lies outside the scanned paths; --prune-baseline needs a "
                                   "scan of the whole project"};
  }
  auto comparison =
      compare_with_baseline(scan.files, std::move(groups), *loaded, scan.project_root);
  if (!comparison) {
    return failed(BaselineStep::Compare, comparison.error());
  }
  std::optional<util::DeferredWrite> document;
  if (request.prune) {
    // The pruned baseline comes from the comparison, while the status text below still describes
    // the loaded file.
    TAWN_TRY_ASSIGN(document, prune_file(request, *loaded, comparison->pruned));
  }
  TAWN_TRY_ASSIGN(auto text, render_status(comparison->status, request.format));
  const BaselineCounts& totals = comparison->status.summary;
  // Example: 0 active and 3 stale gives exit code 1 only when fail_on_stale is set; any active
  // occurrence always gives 1.
  const bool failing = totals.active > 0 || (totals.stale > 0 && request.fail_on_stale);
  return BaselineStatusOutput{std::move(text), failing ? 1 : 0, std::move(document)};
}

Result<std::vector<engine::DuplicateGroup>, BaselineStep> apply_active_baseline(
    const BaselineScan& scan,
    std::vector<engine::DuplicateGroup> groups,
    const std::filesystem::path& path) {
  auto loaded = load_baseline(path, to_baseline_normalization(scan.normalization));
  if (!loaded) {
    return failed(BaselineStep::Load, loaded.error());
  }
  // Takes ownership of the detected groups, and returns the ones still active to replace them.
  auto kept = apply_baseline(scan.files, std::move(groups), *loaded, scan.project_root);
  if (!kept) {
    return failed(BaselineStep::Apply, kept.error());
  }
  return std::move(kept).value();
}

}  // namespace tawn::baseline
