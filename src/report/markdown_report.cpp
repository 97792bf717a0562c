/*
 * Builds the Markdown report in one string. It appends the title, the scan status, one section per
 * finding and the summary, in that order. Helpers size backtick fences from the longest run of
 * backticks in the text, so that paths and source cannot close the code spans or fenced blocks
 * that hold them.
 */
#include "report/markdown_report.h"

#include <algorithm>

#include "report/text_style.h"
#include "util/quoted.h"

namespace tawn::report {
namespace {

// Only a count of exactly 1 takes the singular; 0 takes the plural.
std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

// Finds the longest run of consecutive backticks; for example, "a``b```" gives 3.
std::size_t longest_backtick_run(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// A complete scan adds only the no-duplicates line, and only when there are no findings. An
// incomplete scan adds the warning, the error list when there are errors, and its own
// no-duplicates wording.
void append_status(std::string& out, const Report& report) {
  if (report.complete) {
    if (report.findings.empty()) {
      out += "No duplicate code found.\n\n";
    }
    return;
  }
  out += "> **Warning:** Scan incomplete. Results include only successfully processed source.\n\n";
  if (!report.errors.empty()) {
    out += "## Processing errors\n\n";
    for (const AppError& error : report.errors) {
      out += "- ";
      // Messages and paths may hold file names, which are bytes and may hold line feeds; the
      // document stays UTF-8 and the item one line.
      if (error.path) {
        push_markdown_inline_code(out, util::display_form(*error.path));
        out += ": ";
      }
      out += display_message(error);
      out += '\n';
    }
    out += '\n';
  }
  if (report.findings.empty()) {
    out += "No duplicate code found in successfully processed source.\n\n";
  }
}

// The fence must outgrow every backtick run in the source, or the source could close it.
void append_fenced_source(std::string& out, std::string_view source) {
  // The fence is at least three backticks long. A source holding a run of four backticks gets a
  // fence of five.
  const std::string fence(std::max<std::size_t>(3, longest_backtick_run(source) + 1), '`');
  out += fence;
  out += "python\n";
  out += source;
  // A newline is added when the source does not end in one, so that the closing fence starts on
  // its own line.
  if (source.empty() || source.back() != '\n') {
    out += '\n';
  }
  out += fence;
  out += "\n\n";
}

void append_finding(std::string& out, const Finding& finding) {
  out += "## `" + finding.code + "` \u2014 " + std::to_string(finding.lines) + " duplicated ";
  out += plural(finding.lines, "line", "lines");
  out += "\n\n**Context:** ";
  out += engine::context_name(finding.context);
  // The two spaces before each "\n" make a Markdown hard line break, which keeps each label on its
  // own line.
  out += "  \n**Scope:** ";
  out += engine::scope_name(finding.scope);
  out += "  \n**Occurrences:** " + std::to_string(finding.occurrences) + " across " +
         std::to_string(finding.files) + ' ';
  out += plural(finding.files, "file", "files");
  out += " _(";
  out += distribution_name(finding.distribution);
  out += ")_\n\n";
  for (const FindingLocation& location : finding.locations) {
    out += "### ";
    // Control characters in the path are escaped before the whole "path:start-end" text goes into
    // one code span.
    push_markdown_inline_code(out,
                              util::escape_controls(location.path) + ':' +
                                  std::to_string(location.start_line) + '-' +
                                  std::to_string(location.end_line));
    out += "\n\n";
    if (location.source) {
      append_fenced_source(out, *location.source);
    }
  }
}

void append_summary(std::string& out, const Report& report) {
  out += "## Summary\n\n";
  out += "- **Files:** " + std::to_string(report.files) + '\n';
  out += "- **Source lines:** " + std::to_string(report.source_lines) + '\n';
  out += "- **Analyzed lines:** " + std::to_string(report.analyzed_lines) + '\n';
  out += "- **Duplicate groups:** " + std::to_string(report.duplicate_groups) + '\n';
  out += "- **Duplicate lines:** " + std::to_string(report.duplicate_lines) + '\n';
  // The percentage is written with two decimals, for example "12.50%".
  out += "- **Duplication:** " + format_two_decimals(report.duplication_percent) + "%\n";
}

}  // namespace

void push_markdown_inline_code(std::string& out, std::string_view text) {
  // The fence is one backtick longer than the longest run in the text; for example, "a`b" gets a
  // fence of "``".
  const std::string fence(longest_backtick_run(text) + 1, '`');
  // The padding keeps a backtick at either edge of the text from merging with the fence; for
  // example, "`x" is written as "`` `x ``".
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  out += fence;
  if (pad) {
    out += ' ';
  }
  out += text;
  if (pad) {
    out += ' ';
  }
  out += fence;
}

std::string render_markdown_report(const Report& report) {
  std::string out = "# Tawn duplicate-code report\n\n";
  append_status(out, report);
  for (const Finding& finding : report.findings) {
    append_finding(out, finding);
  }
  append_summary(out, report);
  return out;
}

}  // namespace tawn::report
