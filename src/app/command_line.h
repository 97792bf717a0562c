#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/option_values.h"

namespace tawn::app {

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

  friend bool operator==(const Cli&, const Cli&) = default;
};

// Why the command line was refused.
enum class UsageError : std::uint8_t {
  UnknownOption,    // not declared; a similar declared name is suggested
  MissingValue,     // an option that takes a value ends the command line
  UnexpectedValue,  // a switch given "=value"
  Repeated,         // a switch or single option given twice
  InvalidEncoding,  // a text value that is not valid UTF-8
  InvalidValue,     // rejected by the value's parser
  Conflict,         // two options that cannot be given together
};

// The outcome of the command line: a `cli` to run, or a `text` to print and `exit_code` to end
// with: help or version for standard output with 0, or a usage error (message and usage line)
// for standard error with 2.
struct ParsedCommandLine {
  std::optional<Cli> cli;
  std::string text;
  std::uint8_t exit_code = 0;
  std::optional<UsageError> error;
};

// Parses the process arguments; `args[0]` is the program's path. Never throws.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace tawn::app
