#pragma once

#include "app/command_line.h"
#include "app/run_context.h"

namespace tawn::app {

// The --suppression-status command: audits every suppression region of the discovered
// sources and prints the status as text or JSON, writing the JSON to each json=PATH --report
// file. Exit code 1 with --fail-on-stale when a region is stale, 2 on any failure, else 0.
RunOutput run_suppression_status(const Cli& cli, const RunContext& context);

}  // namespace tawn::app
