/*
 * Dispatches a parsed command line to its mode, times plain text scans and turns escaping
 * exceptions into rendered errors. It also formats the timing line and reads the environment
 * variables the entry places in RunContext. run wraps run_mode in the exception handlers, and
 * run_mode adds format_elapsed's text through append_timing_line for a timed scan.
 */
#include "app/run.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "app/analysis_run.h"
#include "app/errors.h"
#include "app/explain_path_command.h"
#include "app/suppression_command.h"
#include "platform/process.h"

namespace tawn::app {

namespace {

constexpr double kNanosPerSecond = 1e9;

// Only ever given values below 1000 (milliseconds under 999.95, seconds under 100), so 64 bytes
// hold the text.
std::string fixed(double value, int decimals) {
  // printf rounds the exact binary value correctly, which is what the durations promise.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// The shortest decimal text that reads back as `value`, never with an exponent.
std::string shortest_plain(double value) {
  // Fixed notation of a large double can need over 300 integer digits; 400 bytes hold even the
  // largest.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return {buffer, result.ptr};
}

bool env_set(const char* name) {
  return platform::environment_variable(name).has_value();
}

bool env_equals(const char* name, std::string_view expected) {
  const auto value = platform::environment_variable(name);
  return value && *value == expected;
}

std::string env_or_empty(const char* name) {
  return platform::environment_variable(name).value_or(std::string{});
}

// --explain-path is checked before --suppression-status, so it wins when both are given; only the
// analysis run can reach the timing code.
RunOutput run_mode(const Cli& cli, RunContext context) {
  if (cli.explain_path) {
    return run_explain_path(cli, context);
  }
  if (cli.suppression_status) {
    return run_suppression_status(cli, context);
  }
  if (!is_plain_text_scan(cli)) {
    return run_app(cli, std::move(context));
  }
  const auto start = std::chrono::steady_clock::now();
  RunOutput output = run_app(cli, std::move(context));
  if (output.exit_code == 2) {
    return output;
  }
  // The clock brackets the whole of run_app, so the time includes rendering its output.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start);
  // e.g. 12,345,678,901 ns gives 12 s and 345,678,901 ns, keeping nanoseconds below one billion as
  // format_elapsed requires.
  const auto seconds = static_cast<std::uint64_t>(elapsed.count() / 1'000'000'000);
  const auto nanoseconds = static_cast<std::uint32_t>(elapsed.count() % 1'000'000'000);
  output.stdout_text =
      append_timing_line(std::move(output.stdout_text), format_elapsed(seconds, nanoseconds));
  return output;
}

}  // namespace

bool is_plain_text_scan(const Cli& cli) {
  return !cli.json && (!cli.format || *cli.format == OutputFormat::Text) && !cli.capabilities &&
         !cli.show_config && !cli.list_files && !cli.baseline_status && !cli.prune_baseline &&
         !cli.write_baseline;
}

RunOutput run(const Cli& cli, RunContext context) {
  // Memory can run out anywhere in a mode, and a library may throw; the worker and helper
  // threads hand their exceptions over to this thread. Unwinding to here frees what the mode
  // held and discards its temporary files, so the error's small output normally finds room
  // again.
  try {
    return run_mode(cli, std::move(context));
  } catch (const std::bad_alloc&) {
    return render_app_error(out_of_memory_error(), effective_output_format(cli));
  } catch (const std::exception& failure) {
    return render_app_error(internal_failure_error(failure.what()), effective_output_format(cli));
  }
}

std::string append_timing_line(std::string stdout_text, std::string_view elapsed) {
  // Empty output becomes "\n\nTotal time: …\n", so the timing text always follows an empty line.
  if (stdout_text.empty() || stdout_text.back() != '\n') {
    stdout_text += '\n';
  }
  stdout_text += "\nTotal time: ";
  stdout_text += elapsed;
  stdout_text += '\n';
  return stdout_text;
}

std::string format_elapsed(std::uint64_t seconds, std::uint32_t nanoseconds) {
  const double ms = static_cast<double>(nanoseconds) / kNanosPerSecond * 1000.0;
  if (seconds == 0) {
    // Truncates to whole microseconds: 999,999 ns gives "999 µs".
    if (nanoseconds < 1'000'000) {
      return std::to_string(nanoseconds / 1000) + " \u00b5s";
    }
    // From 999.95 ms, one decimal can round to "1000.0 ms", so the next unit is used instead.
    if (ms >= 999.95) {
      return "1.00 s";
    }
    // e.g. 2,345,678 ns gives "2.35 ms" and 12,340,000 ns gives "12.3 ms".
    return fixed(ms, ms < 10.0 ? 2 : 1) + " ms";
  }
  const double v =
      static_cast<double>(seconds) + static_cast<double>(nanoseconds) / kNanosPerSecond;
  if (v < 10.0) {
    return fixed(v, 2) + " s";
  }
  if (v < 100.0) {
    return fixed(v, 1) + " s";
  }
  return shortest_plain(v) + " s";
}

ColorEnvironment probe_color_environment() {
  ColorEnvironment environment;
  const auto no_color = platform::environment_variable("NO_COLOR");
  // An empty CLICOLOR_FORCE still counts as set, unlike an empty NO_COLOR.
  environment.no_color = no_color && !no_color->empty();
  environment.clicolor_force = env_set("CLICOLOR_FORCE") && !env_equals("CLICOLOR_FORCE", "0");
  environment.clicolor_zero = env_equals("CLICOLOR", "0");
  return environment;
}

config::UserDirectories probe_user_directories() {
  return {env_or_empty("HOME"), env_or_empty("XDG_CONFIG_HOME")};
}

RunContext store_stdin_text(RunContext context, std::string text) {
  context.stdin_text = std::move(text);
  return context;
}

}  // namespace tawn::app
