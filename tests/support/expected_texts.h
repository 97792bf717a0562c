#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "support/native_text.h"

// Expected texts that more than one test file compares with, kept here once.
namespace tawn::testing {

// ---- help, version and usage ----

inline constexpr const char* kVersionOutput = "tawn 2.2.0-rc.1\n";
// The first words of the help, the short form's whole first line.
inline constexpr const char* kHelpAbout = "Fast Python duplicate-code checker";
// The usage line as it stands in the help and in every usage error.
inline constexpr const char* kUsageLine = "\nUsage: tawn [OPTIONS] [PATH]...\n";

// ---- messages of refused options ----

inline constexpr const char* kColorNeedsText = "--color is only valid with text output";
inline constexpr const char* kColorWithShowConfig = "--color is not valid with --show-config";
inline constexpr const char* kShowSourceWithListFiles =
    "--show-source is not valid with --list-files";
inline constexpr const char* kSummaryOnlyFormats =
    "--summary-only supports only text or JSON primary output";
inline constexpr const char* kStdinPathNotPython = "--stdin-path must identify a .py or .pyi file";
inline constexpr const char* kExplainPathReports =
    "--explain-path supports only json=PATH supplemental reports";
inline constexpr const char* kSuppressionStatusReports =
    "--suppression-status supports only json=PATH supplemental reports";

// ---- refused exclude patterns ----

inline constexpr const char* kUnclosedAlternateGroup =
    "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
inline constexpr const char* kUnopenedAlternateGroup =
    "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
inline constexpr const char* kNestedAlternateGroups = "nested alternate groups are not allowed";
inline constexpr const char* kRecursionNotAComponent =
    "invalid use of **; must be one path component";

// ---- processing failures ----

// What the binary says of broken.py, holding "def broken(:\n    pass\n", found by a scan of
// "." at `root`.
inline std::string broken_py_failure(std::string_view root) {
  return "failed to prepare Python source: " + std::string(root) +
         native_separators("/./broken.py") + ": '(' was never closed at line 1, column 11";
}

// ---- JSON error document ----

// The error document as rendered, without the newline that printing adds. `message_json` and
// `path_json` are JSON values, quotes included.
inline std::string json_error_document(std::string_view kind,
                                       std::string_view message_json,
                                       std::optional<std::string_view> path_json = std::nullopt) {
  std::string text =
      "{\n  \"schema_version\": 1,\n  \"tool_version\": \"2.2.0-rc.1\",\n  \"error\": {\n";
  text.append("    \"kind\": \"").append(kind).append("\",\n");
  text.append("    \"message\": ").append(message_json);
  if (path_json) {
    text.append(",\n    \"path\": ").append(*path_json);
  }
  text.append("\n  }\n}");
  return text;
}

// ---- Markdown report ----

inline constexpr const char* kMarkdownTitle = "# Tawn duplicate-code report\n\n";
inline constexpr const char* kMarkdownIncompleteWarning =
    "> **Warning:** Scan incomplete. Results include only successfully processed source.\n\n";
inline constexpr const char* kMarkdownErrorsHeading = "## Processing errors\n\n";

// ---- suppression status ----

// The text status of `files` files without a suppression region.
inline std::string empty_suppression_status(std::uint64_t files) {
  return "Suppression status\nFiles: " + std::to_string(files) +
         "\n"
         "Total suppressions: 0\n"
         "Active suppressions: 0\n"
         "Stale suppressions: 0\n";
}

// The text status of `files` files whose regions are both in pkg/mod.py: lines 3-9, closed by
// an enable comment and active, and line 12 to the end of the file, stale.
inline std::string mod_py_suppression_status(std::uint64_t files) {
  return "Suppression status\nFiles: " + std::to_string(files) +
         "\n"
         "Total suppressions: 2\n"
         "Active suppressions: 1\n"
         "Stale suppressions: 1\n"
         "active: pkg/mod.py:3-9 (enable)\n"
         "stale: pkg/mod.py:12-EOF (eof)\n";
}

// ---- timing line ----

// The line that closes a timed text run, its duration masked.
inline constexpr const char* kMaskedTimingLine = "\nTotal time: T\n";

// `out` with the duration of its timing line masked: the duration varies, the rest is compared
// whole.
inline std::string mask_timing(const std::string& out) {
  static const std::regex kTiming("\nTotal time: [0-9]+(\\.[0-9]+)? (µs|ms|s)\n$");
  return std::regex_replace(out, kTiming, kMaskedTimingLine);
}

// ---- text report ----

// The finding block of e2e::kAlpha in a.py and e2e::kBeta in b.py, as both the text output and
// the plain text file show it.
inline const std::string kCrossFileFindings =
    "DUP001 4 duplicated lines\n"
    "Context: executable\n"
    "Scope: function\n"
    "Occurrences: 2 across 2 files (cross-file)\n"
    "\n"
    "  a.py:2-5\n"
    "  b.py:2-5\n"
    "\n";

// The Breakdown and Hotspots sections of a summary whose one group is executable, in function
// scope and cross-file, with one occurrence in each of a.py and b.py.
inline const std::string kCrossFileBreakdownAndHotspots =
    "Breakdown\n"
    "\n"
    "┌──────────────┬─────────────┬────────┬─────────┐\n"
    "│ Dimension    │ Value       │ Groups │ Percent │\n"
    "├──────────────┼─────────────┼────────┼─────────┤\n"
    "│ Context      │ executable  │      1 │ 100.00% │\n"
    "│              │ declarative │      0 │   0.00% │\n"
    "│              │ mixed       │      0 │   0.00% │\n"
    "├──────────────┼─────────────┼────────┼─────────┤\n"
    "│ Scope        │ function    │      1 │ 100.00% │\n"
    "│              │ module      │      0 │   0.00% │\n"
    "│              │ class       │      0 │   0.00% │\n"
    "│              │ mixed       │      0 │   0.00% │\n"
    "├──────────────┼─────────────┼────────┼─────────┤\n"
    "│ Distribution │ cross-file  │      1 │ 100.00% │\n"
    "│              │ same-file   │      0 │   0.00% │\n"
    "│              │ hybrid      │      0 │   0.00% │\n"
    "└──────────────┴─────────────┴────────┴─────────┘\n"
    "\n"
    "Hotspots\n"
    "\n"
    "┌──────┬────────┬─────────────┐\n"
    "│ Path │ Groups │ Occurrences │\n"
    "├──────┼────────┼─────────────┤\n"
    "│ a.py │      1 │           1 │\n"
    "│ b.py │      1 │           1 │\n"
    "└──────┴────────┴─────────────┘\n";

// kCrossFileBreakdownAndHotspots in colour.
inline const std::string kCrossFileBreakdownAndHotspotsColored =
    "\x1b[1mBreakdown\x1b[0m\n"
    "\n"
    "┌──────────────┬─────────────┬────────┬─────────┐\n"
    "│ \x1b[1mDimension\x1b[0m    │ \x1b[1mValue\x1b[0m       │ \x1b[1mGroups\x1b[0m │ "
    "\x1b[1mPercent\x1b[0m │\n"
    "├──────────────┼─────────────┼────────┼─────────┤\n"
    "│ Context      │ \x1b[1m\x1b[35mexecutable\x1b[0m  │      \x1b[1m\x1b[38;5;208m1\x1b[0m │ "
    "\x1b[1m100.00%\x1b[0m │\n"
    "│              │ \x1b[1m\x1b[35mdeclarative\x1b[0m │      \x1b[1m\x1b[38;5;208m0\x1b[0m │   "
    "\x1b[1m0.00%\x1b[0m │\n"
    "│              │ \x1b[1m\x1b[35mmixed\x1b[0m       │      \x1b[1m\x1b[38;5;208m0\x1b[0m │   "
    "\x1b[1m0.00%\x1b[0m │\n"
    "├──────────────┼─────────────┼────────┼─────────┤\n"
    "│ Scope        │ \x1b[1m\x1b[35mfunction\x1b[0m    │      \x1b[1m\x1b[38;5;208m1\x1b[0m │ "
    "\x1b[1m100.00%\x1b[0m │\n"
    "│              │ \x1b[1m\x1b[35mmodule\x1b[0m      │      \x1b[1m\x1b[38;5;208m0\x1b[0m │   "
    "\x1b[1m0.00%\x1b[0m │\n"
    "│              │ \x1b[1m\x1b[35mclass\x1b[0m       │      \x1b[1m\x1b[38;5;208m0\x1b[0m │   "
    "\x1b[1m0.00%\x1b[0m │\n"
    "│              │ \x1b[1m\x1b[35mmixed\x1b[0m       │      \x1b[1m\x1b[38;5;208m0\x1b[0m │   "
    "\x1b[1m0.00%\x1b[0m │\n"
    "├──────────────┼─────────────┼────────┼─────────┤\n"
    "│ Distribution │ \x1b[1m\x1b[34mcross-file\x1b[0m  │      \x1b[1m\x1b[38;5;208m1\x1b[0m │ "
    "\x1b[1m100.00%\x1b[0m │\n"
    "│              │ \x1b[1m\x1b[34msame-file\x1b[0m   │      \x1b[1m\x1b[38;5;208m0\x1b[0m │   "
    "\x1b[1m0.00%\x1b[0m │\n"
    "│              │ \x1b[1m\x1b[34mhybrid\x1b[0m      │      \x1b[1m\x1b[38;5;208m0\x1b[0m │   "
    "\x1b[1m0.00%\x1b[0m │\n"
    "└──────────────┴─────────────┴────────┴─────────┘\n"
    "\n"
    "\x1b[1mHotspots\x1b[0m\n"
    "\n"
    "┌──────┬────────┬─────────────┐\n"
    "│ \x1b[1mPath\x1b[0m │ \x1b[1mGroups\x1b[0m │ \x1b[1mOccurrences\x1b[0m │\n"
    "├──────┼────────┼─────────────┤\n"
    "│ \x1b[1m\x1b[36ma.py\x1b[0m │      \x1b[1m\x1b[38;5;208m1\x1b[0m │           "
    "\x1b[1m\x1b[38;5;208m1\x1b[0m │\n"
    "│ \x1b[1m\x1b[36mb.py\x1b[0m │      \x1b[1m\x1b[38;5;208m1\x1b[0m │           "
    "\x1b[1m\x1b[38;5;208m1\x1b[0m │\n"
    "└──────┴────────┴─────────────┘\n";

}  // namespace tawn::testing
