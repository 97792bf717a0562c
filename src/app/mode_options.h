#pragma once

#include <cstdint>
#include <string_view>

#include "app/command_line.h"
#include "app/errors.h"

namespace tawn::app {

// What a run does, each named by the option that asks for it; a scan has no option.
enum class RunMode : std::uint8_t {
  ExplainPath,
  SuppressionStatus,
  BaselineStatus,
  PruneBaseline,
  ShowConfig,
  ListFiles,
  WriteBaseline,
  Scan,
};

// "--explain-path", "--suppression-status", ...: the option that asks for `mode`, which must not
// be a scan.
std::string_view mode_option_name(RunMode mode);

// The mode of the analysis run: the first given of --baseline-status, --prune-baseline,
// --show-config, --list-files and --write-baseline, else a scan.
RunMode analysis_mode(const Cli& cli);

// Fails on the first option that `mode` refuses, in one order of precedence shared by every
// mode, then on an output `format` the mode cannot write; a scan checks the format of
// --summary-only before anything else. Every failure is a configuration error without a path;
// nothing is read.
AppResult<void> check_mode_options(const Cli& cli, RunMode mode, OutputFormat format);

}  // namespace tawn::app
