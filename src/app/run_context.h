#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/git_config.h"
#include "util/destination_file.h"

namespace tawn::app {

// What the entry hands to a mode: standard input (read only for --stdin-path), whether
// standard output is a terminal, the colour variables of the environment, and HOME and
// XDG_CONFIG_HOME, which locate the user's git configuration.
struct RunContext {
  std::optional<std::string> stdin_text;
  bool stdout_is_terminal = false;
  bool no_color = false;        // NO_COLOR set and not empty
  bool clicolor_force = false;  // CLICOLOR_FORCE set and not "0"
  bool clicolor_zero = false;   // CLICOLOR is exactly "0"
  config::UserDirectories user_directories;
};

// What every mode returns; the entry prints it.
struct RunOutput {
  std::string stdout_text;
  std::string stderr_text;
  std::uint8_t exit_code = 0;
  // Written files addressed to the process's own descriptors, printed after `stdout_text`.
  std::vector<util::DeferredWrite> documents{};
};

}  // namespace tawn::app
