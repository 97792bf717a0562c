#pragma once

#include "app/command_line.h"
#include "app/run_context.h"

namespace tawn::app {

// The --suppression-status command.
RunOutput run_suppression_status(const Cli& cli);

}  // namespace tawn::app
