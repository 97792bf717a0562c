#pragma once

#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/inputs.h"
#include "app/run_context.h"
#include "config/settings.h"
#include "engine/corpus.h"
#include "engine/duplicate_group.h"
#include "platform/file.h"

namespace tawn::app {

// The groups that go on to the report, or the output that ends the run here.
using BaselineOutcome = std::variant<std::vector<engine::DuplicateGroup>, RunOutput>;

// The baseline step of an analysis run, first match wins: --write-baseline records every
// detected group and ends the run silently; --baseline-status and --prune-baseline compare
// with their file (pruning it when stale debt went away) and end the run with the status;
// an active baseline keeps only the groups with new occurrences; otherwise every group goes
// on. `format` is text or json for the status modes; `baseline_target` is what validation
// found the baseline file to be that the run writes, if it writes one.
AppResult<BaselineOutcome> run_baseline_branch(
    const Cli& cli,
    OutputFormat format,
    const engine::Corpus& corpus,
    std::vector<engine::DuplicateGroup> groups,
    const config::ResolvedConfiguration& configuration,
    const std::optional<std::filesystem::path>& active_baseline,
    const std::optional<platform::WriteTarget>& baseline_target);

}  // namespace tawn::app
