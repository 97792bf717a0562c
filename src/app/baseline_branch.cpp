#include "app/baseline_branch.h"

#include <string>
#include <utility>

#include "app/errors.h"
#include "baseline/baseline_compare.h"
#include "baseline/baseline_file.h"
#include "baseline/group_fingerprint.h"

namespace tawn::app {

namespace {

using Files = std::span<const engine::PreparedFile>;

baseline::BaselineNormalization normalization_of(
    const config::ResolvedConfiguration& configuration) {
  return baseline::to_baseline_normalization(configuration.settings.normalization_options());
}

// A baseline failure wrapped by `wrap` with the baseline path attached.
template <class Wrapper>
Error<AppError> baseline_failure(Wrapper wrap,
                                 const baseline::BaselineFailure& failure,
                                 const std::filesystem::path& path,
                                 const std::filesystem::path& project_root) {
  return app_failure(wrap(baseline::format_baseline_error(failure), path, project_root));
}

AppResult<RunOutput> write_new_baseline(const std::filesystem::path& path,
                                        const engine::Corpus& corpus,
                                        const std::vector<engine::DuplicateGroup>& groups,
                                        const config::ResolvedConfiguration& configuration) {
  const std::filesystem::path& root = configuration.project_root;
  auto built =
      baseline::build_baseline(Files(corpus.files), groups, normalization_of(configuration), root);
  if (!built) {
    return app_failure(map_baseline_build_error(baseline::format_baseline_error(built.error())));
  }
  if (auto written = baseline::write_baseline(path, *built); !written) {
    return baseline_failure(map_baseline_write_error, written.error(), path, root);
  }
  return RunOutput{};
}

AppResult<baseline::Baseline> load(const std::filesystem::path& path,
                                   const config::ResolvedConfiguration& configuration) {
  auto loaded = baseline::load_baseline(path, normalization_of(configuration));
  if (!loaded) {
    return baseline_failure(
        map_baseline_load_error, loaded.error(), path, configuration.project_root);
  }
  return std::move(loaded).value();
}

// Rewrites the file only when pruning changes its canonical text, so a file with nothing
// stale keeps its bytes and timestamp whatever its layout.
AppResult<void> prune(const std::filesystem::path& path,
                      const baseline::Baseline& loaded,
                      const baseline::Baseline& pruned,
                      const std::filesystem::path& root) {
  auto before = baseline::render_baseline_json(loaded);
  if (!before) {
    return baseline_failure(map_baseline_serialize_error, before.error(), path, root);
  }
  auto after = baseline::render_baseline_json(pruned);
  if (!after) {
    return baseline_failure(map_pruned_baseline_serialize_error, after.error(), path, root);
  }
  if (*before == *after) {
    return {};
  }
  if (auto written = baseline::write_baseline(path, pruned); !written) {
    return baseline_failure(map_baseline_prune_error, written.error(), path, root);
  }
  return {};
}

AppResult<RunOutput> render_status(const Cli& cli,
                                   OutputFormat format,
                                   const baseline::BaselineStatus& status) {
  (void)format;
  (void)status;
  (void)cli;
  return app_failure(
      make_app_error(AppErrorKind::Internal, "baseline status output is not available yet"));
}

AppResult<RunOutput> report_status(const Cli& cli,
                                   OutputFormat format,
                                   const engine::Corpus& corpus,
                                   std::vector<engine::DuplicateGroup> groups,
                                   const config::ResolvedConfiguration& configuration) {
  const std::filesystem::path& path =
      cli.baseline_status ? *cli.baseline_status : *cli.prune_baseline;
  const std::filesystem::path& root = configuration.project_root;
  auto loaded = load(path, configuration);
  if (!loaded) {
    return std::move(loaded).error();
  }
  auto comparison =
      baseline::compare_with_baseline(Files(corpus.files), std::move(groups), *loaded, root);
  if (!comparison) {
    return baseline_failure(map_baseline_compare_error, comparison.error(), path, root);
  }
  if (cli.prune_baseline && !cli.baseline_status) {
    TAWN_TRY(prune(path, *loaded, comparison->pruned, root));
  }
  return render_status(cli, format, comparison->status);
}

}  // namespace

AppResult<BaselineOutcome> run_baseline_branch(
    const Cli& cli,
    OutputFormat format,
    const engine::Corpus& corpus,
    std::vector<engine::DuplicateGroup> groups,
    const config::ResolvedConfiguration& configuration,
    const std::optional<std::filesystem::path>& active_baseline) {
  auto end_run = [](AppResult<RunOutput> output) -> AppResult<BaselineOutcome> {
    if (!output) {
      return std::move(output).error();
    }
    return BaselineOutcome{std::move(output).value()};
  };
  if (cli.write_baseline) {
    return end_run(write_new_baseline(*cli.write_baseline, corpus, groups, configuration));
  }
  if (cli.baseline_status || cli.prune_baseline) {
    return end_run(report_status(cli, format, corpus, std::move(groups), configuration));
  }
  if (!active_baseline) {
    return BaselineOutcome{std::move(groups)};
  }
  auto loaded = load(*active_baseline, configuration);
  if (!loaded) {
    return std::move(loaded).error();
  }
  auto kept = baseline::apply_baseline(
      Files(corpus.files), std::move(groups), *loaded, configuration.project_root);
  if (!kept) {
    return baseline_failure(
        map_baseline_apply_error, kept.error(), *active_baseline, configuration.project_root);
  }
  return BaselineOutcome{std::move(kept).value()};
}

}  // namespace tawn::app
