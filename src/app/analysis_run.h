#pragma once

#include "app/command_line.h"
#include "app/run_context.h"

namespace tawn::app {

// The analysis run: the scan and its reports, and the capabilities, configuration, file-list
// and baseline modes.
RunOutput run_app(const Cli& cli, RunContext context);

}  // namespace tawn::app
