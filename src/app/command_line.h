#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tawn::app {

// The primary output format of --format, in the order help and errors list the names.
enum class OutputFormat : std::uint8_t { Text, Json, Markdown, Sarif };

// The colour request of --color, in the order help and errors list the names.
enum class ColorChoice : std::uint8_t { Auto, Always, Never };

// The parsed command line, read-only for the whole run. One field per declared argument, named
// by its id. Each X/no-X pair is two booleans (never both true); the modes read it as a
// tri-state. `workers` always holds a concrete count of at least 1.
struct Cli {
  std::vector<std::filesystem::path> paths;
  std::optional<std::filesystem::path> config;
  bool no_config = false;
  std::optional<std::filesystem::path> project_root;
  bool capabilities = false;
  bool show_config = false;
  bool list_files = false;
  bool suppression_status = false;
  std::optional<std::filesystem::path> explain_path;
  bool fail_on_stale = false;
  std::optional<std::filesystem::path> stdin_path;
  bool keep_going = false;
  std::vector<std::filesystem::path> focus;
  bool no_fail_on_findings = false;
  std::optional<std::uint32_t> min_lines;
  bool ignore_comments = false;
  bool no_ignore_comments = false;
  bool ignore_docstrings = false;
  bool no_ignore_docstrings = false;
  bool ignore_imports = false;
  bool no_ignore_imports = false;
  bool ignore_signatures = false;
  bool no_ignore_signatures = false;
  bool same_file = false;
  bool no_same_file = false;
  bool hidden = false;
  bool no_hidden = false;
  bool no_ignore_files = false;
  std::vector<std::string> exclude;
  std::uint64_t workers = 1;
  std::optional<OutputFormat> format;
  std::vector<std::string> report;  // each "FORMAT=PATH" as written
  bool summary_only = false;
  std::optional<ColorChoice> color;
  bool json = false;
  bool show_source = false;
  std::optional<std::filesystem::path> baseline;
  std::optional<std::filesystem::path> baseline_status;
  std::optional<std::filesystem::path> prune_baseline;
  std::optional<std::filesystem::path> write_baseline;
};

// The value names of the enumerations, in enumeration order.
std::string_view output_format_name(OutputFormat format);
std::string_view color_choice_name(ColorChoice choice);
std::vector<std::string> collect_format_names();
std::vector<std::string> collect_color_names();

enum class WorkersError : std::uint8_t {
  NotACount,  // "worker count must be a positive integer or 'auto'"
  Zero,       // "worker count must be at least 1"
};

// The --workers value: "auto" is the number of logical processors capped at 4 (1 when unknown);
// otherwise an optional "+" and decimal digits within 64 bits, at least 1.
Result<std::uint64_t, WorkersError> parse_workers(std::string_view value);

// The "auto" worker count for a machine reporting `logical_processors` (0 when unknown).
std::uint64_t auto_worker_count(unsigned logical_processors);

// What the entry does with the command line: run with `cli`, or print `text` and exit with
// `exit_code` (help or version on standard output with 0, a usage error on standard error
// with 2).
struct ParsedCommandLine {
  std::optional<Cli> cli;
  std::string text;
  std::uint8_t exit_code = 0;
};

// Parses the process arguments (`args[0]` is the program's path). Never throws.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace tawn::app
