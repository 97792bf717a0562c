/*
 * Renders the report as unstyled text. Each finding becomes a block with a heading, its context,
 * scope and occurrence summary, and its locations, each optionally followed by numbered source
 * lines. After the blocks come summary lines taken from the report's totals, and plural picks each
 * word by its count.
 */
#include "report/plain_text_report.h"

#include <string_view>

#include "report/text_style.h"
#include "util/quoted.h"

namespace tawn::report {
namespace {

std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
  // Only a count of exactly one takes the singular, so zero reads "0 lines".
  return count == 1 ? one : many;
}

// "    {:>4} | {}\n" per source line; the stored source holds no "\r\n", but a "\r" before a
// "\n" is still dropped so a hand-made location shows the same lines as the text report.
void append_source_lines(std::string& out, std::string_view source, std::uint64_t start_line) {
  std::uint64_t number = start_line;
  std::size_t offset = 0;
  // Empty source writes nothing, and a trailing "\n" adds no empty line because the loop ends once
  // offset reaches the size.
  while (offset < source.size()) {
    const std::size_t feed = source.find('\n', offset);
    const bool last = feed == std::string_view::npos;
    std::string_view line = source.substr(offset, last ? source.npos : feed - offset);
    // Only a "\r" before a "\n" is dropped; a final line without a feed keeps its "\r".
    if (!last && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // Example: source "a\r\nb" with start_line 9 gives "       9 | a" and "      10 | b".
    const std::string digits = std::to_string(number);
    out += "    ";
    // Numbers longer than four digits are never cut; they only widen the column.
    if (digits.size() < 4) {
      out.append(4 - digits.size(), ' ');
    }
    out += digits;
    out += " | ";
    out += line;
    out += '\n';
    ++number;
    offset = last ? source.size() : feed + 1;
  }
}

void append_finding(std::string& out, const Finding& finding) {
  out += finding.code + ' ' + std::to_string(finding.lines) + " duplicated ";
  out += plural(finding.lines, "line", "lines");
  out += "\nContext: ";
  out += engine::context_name(finding.context);
  out += "\nScope: ";
  out += engine::scope_name(finding.scope);
  out += "\nOccurrences: " + std::to_string(finding.occurrences) + " across " +
         std::to_string(finding.files) + ' ';
  out += plural(finding.files, "file", "files");
  out += " (";
  out += distribution_name(finding.distribution);
  out += ")\n\n";
  for (const FindingLocation& location : finding.locations) {
    out += "  " + util::escape_controls(location.path) + ':' + std::to_string(location.start_line) +
           '-' + std::to_string(location.end_line) + '\n';
    if (location.source) {
      append_source_lines(out, *location.source, location.start_line);
    }
  }
  out += '\n';
}

}  // namespace

std::string render_plain_text_report(const Report& report) {
  std::string out;
  for (const Finding& finding : report.findings) {
    append_finding(out, finding);
  }
  if (report.findings.empty()) {
    out += "No duplicate code found.\n";
  } else {
    // The group count comes from the report's duplicate_groups total, not from the number of
    // findings.
    out += "Found " + std::to_string(report.duplicate_groups) + " duplicate ";
    out += plural(report.duplicate_groups, "group", "groups");
    out += ".\n";
  }
  // The duplicate-line total is printed even when there are no findings.
  out += std::to_string(report.duplicate_lines) + " duplicate ";
  out += plural(report.duplicate_lines, "line", "lines");
  out += " (" + format_two_decimals(report.duplication_percent) + "%).\n";
  return out;
}

}  // namespace tawn::report
