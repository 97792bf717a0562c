/*
 * Declares the command line as one constant table of forty ArgumentDeclaration entries. From each
 * entry it derives the long option name, the display form used in messages, and whether two
 * entries conflict. Conflicts are blank-separated id lists, and arguments_conflict checks both
 * directions, so a pair needs naming on one side only. Other code addresses arguments by their
 * position in this table, so its order is also the order help lists them and the index space
 * occurrences use.
 */
#include "app/cli_arguments.h"

#include <array>

namespace tawn::app {

namespace {

using enum ValueKind;
using enum ValueParser;

// Each entry is id, value name, kind, parser, help, conflicts and an optional default; only
// workers sets a default, and "auto" is both what help shows and what the parser falls back to.
// Conflict lists need not be mirrored: summary_only names explain_path, explain_path does not name
// summary_only, and the pair still conflicts. write_baseline lists format, json, color and
// show_source, so none of the report options can accompany it.
constexpr std::array<ArgumentDeclaration, 40> kArguments = {{
    {"paths",
     "PATH",
     Positional,
     Path,
     "Files or directories to scan. Defaults to the current directory",
     ""},
    {"config",
     "PATH",
     Single,
     Path,
     "Use this exact pyproject.toml instead of ancestor configuration discovery",
     "no_config"},
    {"no_config",
     "",
     Switch,
     None,
     "Disable project configuration discovery and use built-in defaults plus CLI overrides",
     "config"},
    {"project_root",
     "PATH",
     Single,
     Path,
     "Set the project root used for configuration lookup and project-relative identity",
     ""},
    {"capabilities",
     "",
     Switch,
     None,
     "Show deterministic build capabilities as JSON and exit",
     ""},
    {"show_config",
     "",
     Switch,
     None,
     "Show the resolved project configuration and exit",
     "list_files baseline_status prune_baseline write_baseline"},
    {"list_files",
     "",
     Switch,
     None,
     "List Python files selected by discovery and exit",
     "show_config baseline_status prune_baseline write_baseline"},
    {"suppression_status",
     "",
     Switch,
     None,
     "Audit effective Tawn suppression regions and exit",
     "show_config list_files stdin_path keep_going focus no_fail_on_findings color show_source "
     "baseline baseline_status prune_baseline write_baseline"},
    {"explain_path",
     "PATH",
     Single,
     Path,
     "Explain what Tawn discovery would do with PATH and exit",
     "show_config list_files suppression_status stdin_path keep_going focus no_fail_on_findings "
     "color show_source baseline baseline_status prune_baseline write_baseline"},
    {"fail_on_stale",
     "",
     Switch,
     None,
     "Fail suppression or baseline status when stale maintenance state exists",
     ""},
    {"stdin_path",
     "PATH",
     Single,
     Path,
     "Analyze one virtual Python source supplied through standard input",
     "show_config list_files baseline_status prune_baseline write_baseline"},
    {"keep_going",
     "",
     Switch,
     None,
     "Continue after independent source read, parse, or normalization failures",
     "show_config list_files baseline_status prune_baseline write_baseline"},
    {"focus",
     "PATH",
     Repeatable,
     Path,
     "Report duplicate groups touching PATH. May be repeated",
     "show_config list_files baseline_status prune_baseline write_baseline"},
    {"no_fail_on_findings",
     "",
     Switch,
     None,
     "Exit successfully when a complete scan has duplicate findings",
     "show_config list_files baseline_status prune_baseline write_baseline"},
    {"min_lines",
     "N",
     Single,
     Count32,
     "Minimum number of effective lines required for a duplicate",
     ""},
    {"ignore_comments",
     "",
     Switch,
     None,
     "Ignore comments when normalizing source",
     "no_ignore_comments"},
    {"no_ignore_comments",
     "",
     Switch,
     None,
     "Do not ignore comments when normalizing source",
     "ignore_comments"},
    {"ignore_docstrings",
     "",
     Switch,
     None,
     "Ignore docstrings when normalizing source",
     "no_ignore_docstrings"},
    {"no_ignore_docstrings",
     "",
     Switch,
     None,
     "Do not ignore docstrings when normalizing source",
     "ignore_docstrings"},
    {"ignore_imports",
     "",
     Switch,
     None,
     "Ignore imports when normalizing source",
     "no_ignore_imports"},
    {"no_ignore_imports",
     "",
     Switch,
     None,
     "Do not ignore imports when normalizing source",
     "ignore_imports"},
    {"ignore_signatures",
     "",
     Switch,
     None,
     "Ignore function and method signatures when normalizing source",
     "no_ignore_signatures"},
    {"no_ignore_signatures",
     "",
     Switch,
     None,
     "Do not ignore function and method signatures when normalizing source",
     "ignore_signatures"},
    {"same_file", "", Switch, None, "Detect duplicates within the same file", "no_same_file"},
    {"no_same_file",
     "",
     Switch,
     None,
     "Do not detect duplicates within the same file",
     "same_file"},
    {"hidden",
     "",
     Switch,
     None,
     "Include hidden files and directories during discovery",
     "no_hidden"},
    {"no_hidden",
     "",
     Switch,
     None,
     "Do not include hidden files and directories during discovery",
     "hidden"},
    {"no_ignore_files",
     "",
     Switch,
     None,
     "Ignore ignore-file-derived filters during directory discovery",
     ""},
    {"exclude", "PATTERN", Repeatable, Text, "Exclude paths matching PATTERN. May be repeated", ""},
    {"workers",
     "N|auto",
     Single,
     Workers,
     "Number of workers used for file preparation, or \"auto\" for automatic selection capped "
     "at 4",
     "",
     "auto"},
    {"format", "FORMAT", Single, Format, "Select the report representation", "json"},
    {"report",
     "FORMAT=PATH",
     Repeatable,
     Text,
     "Write an additional report as FORMAT=PATH. May be repeated",
     "show_config list_files baseline_status prune_baseline write_baseline"},
    {"summary_only",
     "",
     Switch,
     None,
     "Suppress individual findings and emit only aggregate summary output",
     "show_config list_files suppression_status explain_path baseline_status prune_baseline "
     "write_baseline"},
    {"color", "WHEN", Single, Color, "Control color in text output", ""},
    {"json",
     "",
     Switch,
     None,
     "Emit JSON instead of text output. Equivalent to --format json",
     "format"},
    {"show_source", "", Switch, None, "Include source text in reported duplicate locations", ""},
    {"baseline",
     "PATH",
     Single,
     Path,
     "Accept duplicate debt recorded in the baseline file",
     "write_baseline"},
    {"baseline_status",
     "PATH",
     Single,
     Path,
     "Report accepted, active, and stale debt against a baseline",
     "baseline write_baseline prune_baseline"},
    {"prune_baseline",
     "PATH",
     Single,
     Path,
     "Prune stale accepted debt from a baseline",
     "baseline baseline_status write_baseline"},
    {"write_baseline",
     "PATH",
     Single,
     Path,
     "Write the current duplicate debt as a baseline and exit successfully",
     "baseline baseline_status prune_baseline format json color show_source"},
}};

// Whether the blank-separated `list` holds `id` as a whole word.
bool names_id(std::string_view list, std::string_view id) {
  // Compares whole blank-separated tokens, so "baseline" never matches inside "write_baseline".
  // For example, list "baseline write_baseline" with id "write_baseline" first compares "baseline"
  // and fails, drops nine characters, then compares the rest and succeeds. An empty list returns
  // false at once.
  while (!list.empty()) {
    const std::size_t end = list.find(' ');
    if (list.substr(0, end) == id) {
      return true;
    }
    // substr(0, npos) has already compared the last token whole, so nothing is left to scan.
    if (end == std::string_view::npos) {
      break;
    }
    // Skips the token and its single separating blank; lists separated by more than one blank
    // would yield an empty token, which matches no id.
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::span<const ArgumentDeclaration> cli_arguments() {
  return kArguments;
}

// Converts the id character by character, for example "no_ignore_files" into "--no-ignore-files";
// the positional list has no long name.
std::string long_name(const ArgumentDeclaration& argument) {
  if (argument.kind == ValueKind::Positional) {
    return {};
  }
  std::string name = "--";
  for (const char c : argument.id) {
    name.push_back(c == '_' ? '-' : c);
  }
  return name;
}

std::string display_form(const ArgumentDeclaration& argument) {
  if (argument.kind == ValueKind::Positional) {
    // Only the positional list uses this form, shown as "[PATH]...".
    return "[" + std::string{argument.value_name} + "]...";
  }
  std::string form = long_name(argument);
  // Switches have an empty value name and show bare, as "--json"; value options add it, as
  // "--workers <N|auto>".
  if (!argument.value_name.empty()) {
    form += " <" + std::string{argument.value_name} + ">";
  }
  return form;
}

bool arguments_conflict(const ArgumentDeclaration& a, const ArgumentDeclaration& b) {
  // Symmetric, so arguments_conflict(a, b) and arguments_conflict(b, a) always agree.
  return names_id(a.conflicts, b.id) || names_id(b.conflicts, a.id);
}

}  // namespace tawn::app
