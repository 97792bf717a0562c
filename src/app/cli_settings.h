#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/command_line.h"
#include "app/inputs.h"
#include "config/discovery.h"
#include "config/git_config.h"
#include "config/settings.h"
#include "config/walker.h"
#include "report/destination.h"

namespace tawn::app {

// The scan roots as given, or "." when no path was named.
std::vector<std::filesystem::path> scan_roots(const Cli& cli);

// The command-line settings layer: each pair X / no-X becomes on, off or not given.
config::DetectionOverrides build_cli_overrides(const Cli& cli);

// Resolves the configuration from the first scan root, as every mode that needs settings
// does; a failure is the configuration-load operational error.
AppResult<config::ResolvedConfiguration> load_configuration(const Cli& cli);

// The files a scan of the command line's roots selects under `configuration`, and the other
// files it reads to select them; a failure is the discovery operational error.
AppResult<config::DiscoveredFiles> discover_scan_files(
    const Cli& cli,
    const config::ResolvedConfiguration& configuration,
    const config::UserDirectories& user);

// The files besides the sources that a run under `configuration` reads, none of which a
// destination may replace: the active baseline when given, the configuration files, and the
// other files discovery read (`reads`).
report::ReadFiles files_read(const config::ResolvedConfiguration& configuration,
                             config::WalkReads reads,
                             std::optional<std::filesystem::path> active_baseline = std::nullopt);

}  // namespace tawn::app
