/*
 * Turns the parsed command line into configuration inputs. Scan roots default to ".", each X /
 * no-X switch pair becomes an optional override, and these feed configuration resolution and then
 * file discovery. Failures from either step are formatted and mapped to the run's AppError.
 * files_read collects the non-source files a run reads into a report::ReadFiles.
 */
#include "app/cli_settings.h"

#include <optional>
#include <utility>

#include "app/errors.h"
#include "config/configuration.h"

namespace tawn::app {

namespace {

// If both switches are set, on wins; each switch of a pair names the other as a conflict, so the
// parser refuses that case first.
std::optional<bool> tri_state(bool on, bool off) {
  if (on) {
    return true;
  }
  if (off) {
    return false;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> scan_roots(const Cli& cli) {
  if (cli.paths.empty()) {
    return {"."};
  }
  return cli.paths;
}

config::DetectionOverrides build_cli_overrides(const Cli& cli) {
  config::DetectionOverrides overrides;
  overrides.min_lines = cli.min_lines;
  overrides.ignore_comments = tri_state(cli.ignore_comments, cli.no_ignore_comments);
  overrides.ignore_docstrings = tri_state(cli.ignore_docstrings, cli.no_ignore_docstrings);
  overrides.ignore_imports = tri_state(cli.ignore_imports, cli.no_ignore_imports);
  overrides.ignore_signatures = tri_state(cli.ignore_signatures, cli.no_ignore_signatures);
  overrides.same_file = tri_state(cli.same_file, cli.no_same_file);
  overrides.hidden = tri_state(cli.hidden, cli.no_hidden);
  // Without --exclude the override stays unset rather than becoming an empty list, so "not given"
  // remains distinguishable.
  if (!cli.exclude.empty()) {
    overrides.exclude = cli.exclude;
  }
  return overrides;
}

AppResult<config::ResolvedConfiguration> load_configuration(const Cli& cli) {
  const config::ConfigLookup lookup{cli.config, cli.project_root, cli.no_config};
  // Only the first root drives lookup: `tawn a b` resolves the configuration from a.
  auto resolved =
      config::resolve_configuration(scan_roots(cli).front(), build_cli_overrides(cli), lookup);
  if (!resolved) {
    return app_failure(map_config_load_error(config::format_config_error(resolved.error())));
  }
  return std::move(resolved).value();
}

AppResult<config::DiscoveredFiles> discover_scan_files(
    const Cli& cli,
    const config::ResolvedConfiguration& configuration,
    const config::UserDirectories& user) {
  const auto ignore_files =
      cli.no_ignore_files ? config::IgnoreFiles::Skip : config::IgnoreFiles::Use;
  auto discovered = config::discover_python_files(
      scan_roots(cli), configuration.settings, configuration.project_root, ignore_files, user);
  if (!discovered) {
    return app_failure(map_discovery_error(config::format_discovery_error(discovered.error())));
  }
  return std::move(discovered).value();
}

report::ReadFiles files_read(const config::ResolvedConfiguration& configuration,
                             config::WalkReads reads,
                             std::optional<std::filesystem::path> active_baseline) {
  return report::ReadFiles{std::move(active_baseline),
                           configuration.config_source,
                           configuration.passed_over,
                           std::move(reads.ignore_files),
                           std::move(reads.git_files)};
}

}  // namespace tawn::app
