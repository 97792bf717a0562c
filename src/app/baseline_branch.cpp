/*
 * Runs the baseline step of an analysis run. It builds one BaselineScan from the corpus files, the
 * configuration's normalization options and the project root. Then, first match wins, it writes a
 * baseline, reports on or prunes one, filters the groups through an active baseline, or passes the
 * groups on unchanged. Any document a step produces goes back in the RunOutput as a deferred
 * write. Each failed step comes back as a BaselineStepFailure, and step_failure turns it into the
 * run's AppError, with the baseline path made absolute where possible.
 */
#include "app/baseline_branch.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/cli_settings.h"
#include "app/errors.h"
#include "baseline/baseline_mode.h"
#include "util/assert.h"

namespace tawn::app {

namespace {

// The run's error for a failed baseline step; every step but building and rendering the status
// names the baseline file.
AppError map_baseline_step_failure(const baseline::BaselineStepFailure& failure,
                                   const std::filesystem::path& path,
                                   const std::filesystem::path& project_root) {
  const std::string& detail = failure.message;
  switch (failure.code) {
    case baseline::BaselineStep::Build:
      return map_baseline_build_error(detail);
    case baseline::BaselineStep::RenderStatus:
      return map_baseline_status_render_error(detail);
    case baseline::BaselineStep::Write:
      return map_baseline_write_error(detail, path, project_root);
    case baseline::BaselineStep::Load:
      return map_baseline_load_error(detail, path, project_root);
    case baseline::BaselineStep::Compare:
      return map_baseline_compare_error(detail, path, project_root);
    case baseline::BaselineStep::SerializeLoaded:
      return map_baseline_serialize_error(detail, path, project_root);
    case baseline::BaselineStep::SerializePruned:
      return map_pruned_baseline_serialize_error(detail, path, project_root);
    case baseline::BaselineStep::Prune:
      return map_baseline_prune_error(detail, path, project_root);
    case baseline::BaselineStep::Apply:
      return map_baseline_apply_error(detail, path, project_root);
  }
  // Every enumerator returns above, so only a code outside them gets here; the Internal error
  // still gives that case a result.
  TAWN_ASSERT(false);
  return make_app_error(AppErrorKind::Internal, detail);
}

// The option's value may be relative to the current directory; only its absolute form can be
// placed below the (absolute) project root.
std::filesystem::path absolute_or_as_written(const std::filesystem::path& path) {
  // The error_code overload reports failure instead of throwing; on failure the path is kept as
  // written. For example, "base.json" with current directory /work becomes /work/base.json.
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return failed ? path : absolute;
}

Error<AppError> step_failure(const baseline::BaselineStepFailure& failure,
                             const std::filesystem::path& path,
                             const baseline::BaselineScan& scan) {
  // `path` is the option value as the user gave it; the mappers receive it absolute together with
  // the scan's project root.
  return app_failure(
      map_baseline_step_failure(failure, absolute_or_as_written(path), scan.project_root));
}

// What the scan covered: its roots, and the --stdin-path file, which is taken below the
// project root when relative.
baseline::ScanScope scanned_scope(const Cli& cli, const std::filesystem::path& project_root) {
  std::vector<std::filesystem::path> scanned = scan_roots(cli);
  if (cli.stdin_path) {
    // A relative --stdin-path is joined to the root, so with root /proj, "src/a.py" becomes
    // /proj/src/a.py; an absolute one replaces the root entirely under std::filesystem's
    // operator/.
    scanned.push_back(project_root / *cli.stdin_path);
  }
  return baseline::scan_scope(scanned, project_root);
}

baseline::BaselineStatusRequest status_request(const Cli& cli,
                                               OutputFormat format,
                                               const std::optional<platform::WriteTarget>& target,
                                               const std::filesystem::path& project_root) {
  baseline::BaselineStatusRequest request;
  // The caller only gets here when one of the two options is set, and the table makes them
  // conflict, so exactly one holds a path.
  request.path = cli.baseline_status ? *cli.baseline_status : *cli.prune_baseline;
  request.prune = cli.prune_baseline && !cli.baseline_status;
  if (request.prune) {
    request.scope = scanned_scope(cli, project_root);
  }
  // Pruning writes the baseline file back, so it needs the target validation found; a plain status
  // run may have none and gets a default WriteTarget.
  TAWN_ASSERT(!request.prune || target);
  request.target = target.value_or(platform::WriteTarget{});
  // Every format other than Json reports as text.
  request.format =
      format == OutputFormat::Json ? baseline::StatusFormat::Json : baseline::StatusFormat::Text;
  request.fail_on_stale = cli.fail_on_stale;
  return request;
}

// Zero or one deferred writes: empty when the step produced no document.
std::vector<util::DeferredWrite> printed_later(std::optional<util::DeferredWrite> document) {
  std::vector<util::DeferredWrite> documents;
  if (document) {
    documents.push_back(std::move(*document));
  }
  return documents;
}

}  // namespace

AppResult<BaselineOutcome> run_baseline_branch(
    const Cli& cli,
    OutputFormat format,
    const engine::Corpus& corpus,
    std::vector<engine::DuplicateGroup> groups,
    const config::ResolvedConfiguration& configuration,
    const std::optional<std::filesystem::path>& active_baseline,
    const std::optional<platform::WriteTarget>& baseline_target) {
  // The single scan is shared by every mode below, so all compare against the same files, options
  // and root.
  const baseline::BaselineScan scan{
      corpus.files, configuration.settings.normalization_options(), configuration.project_root};
  // Write mode comes first and takes `groups` without moving them; it ends the run with empty
  // texts, exit code 0 and only the deferred baseline document.
  if (cli.write_baseline) {
    TAWN_ASSERT(baseline_target);
    auto written =
        baseline::write_current_baseline(scan, groups, *cli.write_baseline, *baseline_target);
    if (!written) {
      return step_failure(written.error(), *cli.write_baseline, scan);
    }
    return BaselineOutcome{RunOutput{"", "", 0, printed_later(std::move(written).value())}};
  }
  if (cli.baseline_status || cli.prune_baseline) {
    const auto request = status_request(cli, format, baseline_target, configuration.project_root);
    auto status = baseline::run_baseline_status(scan, std::move(groups), request);
    if (!status) {
      return step_failure(status.error(), request.path, scan);
    }
    // The status text and exit code come from the status step, and the exit code is narrowed to
    // eight bits.
    return BaselineOutcome{RunOutput{std::move(status->text),
                                     "",
                                     static_cast<std::uint8_t>(status->exit_code),
                                     printed_later(std::move(status->document))}};
  }
  if (!active_baseline) {
    // Without an active baseline the groups reach the report untouched.
    return BaselineOutcome{std::move(groups)};
  }
  // Only the groups the baseline step keeps go on to the report.
  auto kept = baseline::apply_active_baseline(scan, std::move(groups), *active_baseline);
  if (!kept) {
    return step_failure(kept.error(), *active_baseline, scan);
  }
  return BaselineOutcome{std::move(kept).value()};
}

}  // namespace tawn::app
