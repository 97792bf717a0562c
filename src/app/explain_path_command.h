#pragma once

#include "app/command_line.h"
#include "app/run_context.h"

namespace tawn::app {

// The --explain-path mode.
RunOutput run_explain_path(const Cli& cli, const RunContext& context);

}  // namespace tawn::app
