#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/run_context.h"

namespace tawn::app {

// The colour variables of the environment, as RunContext carries them.
struct ColorEnvironment {
  bool no_color = false;
  bool clicolor_force = false;
  bool clicolor_zero = false;
};

// Runs the mode `cli` asks for: the path explanation, the suppression status, or the analysis
// run (timed when it is a plain text scan). A mode that runs out of memory, on any thread,
// ends with the out-of-memory error instead, and one that meets any other std::exception with
// "internal error: " and its text; std::bad_alloc leaves only when even that cannot be
// rendered.
RunOutput run(const Cli& cli, RunContext context);

// Whether the analysis run of `cli` carries the timing line: text output and no mode that
// answers with something other than the scan.
bool is_plain_text_scan(const Cli& cli);

// `stdout_text` with a line feed added when it is empty or lacks a final one, then an empty
// line and "Total time: " with `elapsed`.
std::string append_timing_line(std::string stdout_text, std::string_view elapsed);

// The duration text of the timing line, e.g. "999 µs", "10.00 ms", "1.00 s", "123.456789 s";
// `nanoseconds` is below 1,000,000,000.
std::string format_elapsed(std::uint64_t seconds, std::uint32_t nanoseconds);

// Reads NO_COLOR (set and not empty), CLICOLOR_FORCE (set and not "0") and CLICOLOR (exactly
// "0") as raw bytes.
ColorEnvironment probe_color_environment();

// Reads HOME and XDG_CONFIG_HOME, each empty when unset.
config::UserDirectories probe_user_directories();

// `context` with `stdin_text` set to `text`, any earlier text dropped.
RunContext store_stdin_text(RunContext context, std::string text);

}  // namespace tawn::app
