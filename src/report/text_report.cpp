/*
 * Builds the human-readable report as one growing string. render_text_report appends a block per
 * finding and then the summary; render_text_summary_only appends the summary alone, and both share
 * render_text_summary, so the summary text is identical. Every styled piece goes through
 * append_styled with a TextStyles set built once per call, so the same code yields coloured or
 * escape-free output. The summary is an optional opening line and the Summary table, followed by
 * the Breakdown and Hotspots tables only when duplicate groups exist.
 */
#include "report/text_report.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "util/quoted.h"

namespace tawn::report {
namespace {

// Chooses the singular only for exactly one: 0 and 2 both take `many`, giving "0 files".
std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

// The line number is right-aligned in four columns; longer numbers take more.
std::string gutter(std::uint64_t number) {
  // Four leading spaces, then padding to four digit columns: 7 gets seven spaces before it, while
  // 12345 gets only the four and no padding.
  std::string digits = std::to_string(number);
  std::string text = "    ";
  if (digits.size() < 4) {
    text.append(4 - digits.size(), ' ');
  }
  text += digits;
  text += " | ";
  return text;
}

void render_source(std::string& out,
                   std::string_view source,
                   std::uint64_t start_line,
                   const TextStyles& styles) {
  std::uint64_t number = start_line;
  std::size_t offset = 0;
  // Splits on '\n' and numbers lines from `start_line`; a source ending in '\n' yields no empty
  // trailing line because the loop stops once offset reaches the size, and an empty source prints
  // nothing.
  while (offset < source.size()) {
    std::size_t feed = source.find('\n', offset);
    const bool last = feed == std::string_view::npos;
    if (last) {
      feed = source.size();
    }
    std::string_view line = source.substr(offset, feed - offset);
    if (!last && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    append_styled(out, styles.gutter, gutter(number));
    out += line;
    out += '\n';
    ++number;
    // Moves past the newline; on the last line this gives size + 1, which also ends the loop.
    offset = feed + 1;
  }
}

void render_finding(std::string& out, const Finding& finding, const TextStyles& styles) {
  append_styled(out, styles.code, finding.code);
  out += ' ';
  append_styled(out,
                styles.alarm,
                std::to_string(finding.lines) + " duplicated " +
                    std::string(plural(finding.lines, "line", "lines")));
  out += '\n';
  append_styled(out, styles.strong, "Context:");
  out += ' ';
  append_styled(out, styles.category, engine::context_name(finding.context));
  out += '\n';
  append_styled(out, styles.strong, "Scope:");
  out += ' ';
  append_styled(out, styles.category, engine::scope_name(finding.scope));
  out += '\n';
  append_styled(out, styles.strong, "Occurrences:");
  out += ' ';
  append_styled(out, styles.strong, std::to_string(finding.occurrences));
  out += " across ";
  append_styled(out, styles.strong, std::to_string(finding.files));
  out += ' ';
  out += plural(finding.files, "file", "files");
  out += ' ';
  append_styled(
      out, styles.distribution, "(" + std::string(distribution_name(finding.distribution)) + ")");
  out += "\n\n";
  // Each location is indented two spaces; its source excerpt follows only when the finding carries
  // one, numbered from the location's start line.
  for (const FindingLocation& location : finding.locations) {
    out += "  ";
    append_styled(out, styles.path, util::escape_controls(location.path));
    append_styled(
        out,
        styles.range,
        ":" + std::to_string(location.start_line) + "-" + std::to_string(location.end_line));
    out += '\n';
    if (location.source) {
      render_source(out, *location.source, location.start_line, styles);
    }
  }
  // This blank line separates the block from the next finding or from the summary.
  out += '\n';
}

void render_opening_line(std::string& out, const ReportSummary& summary, const TextStyles& styles) {
  // An incomplete scan takes precedence, so its error count is shown even when no duplicates were
  // found. A complete scan with duplicates gets no opening line.
  if (!summary.complete) {
    const std::uint64_t errors = summary.errors.size();
    append_styled(out,
                  styles.alarm,
                  "Scan incomplete: " + std::to_string(errors) + " source processing " +
                      std::string(plural(errors, "error", "errors")) + ".");
    out += "\n\n";
  } else if (summary.duplicate_groups == 0) {
    append_styled(out, styles.clean, "No duplicate code found.");
    out += "\n\n";
  }
}

void render_summary_table(std::string& out,
                          const ReportSummary& summary,
                          const TextStyles& styles) {
  const bool found = summary.duplicate_groups > 0;
  std::string files_with_duplicates = format_thousands(summary.files_with_duplicates);
  // The share is added only when files exist, avoiding a division by zero; 3 of 8 files gives "3
  // (37.50%)".
  if (summary.files > 0) {
    const double share = static_cast<double>(summary.files_with_duplicates) /
                         static_cast<double>(summary.files) * 100.0;
    files_with_duplicates += " (" + format_two_decimals(share) + "%)";
  }
  // Both columns are unnamed and the header is off, so the widths come from the cells alone.
  const TextStyle plain{};
  auto row = [&](std::string_view label, std::string value, const TextStyle& style) {
    return TableRow{{{std::string(label), plain}, {std::move(value), style}}, false};
  };
  const std::vector<TableRow> rows = {
      row("Files analyzed", format_thousands(summary.files), plain),
      row("Files with duplicates", std::move(files_with_duplicates), styles.strong),
      row("Source lines", format_thousands(summary.source_lines), plain),
      row("Analyzed lines", format_thousands(summary.analyzed_lines), plain),
      row("Duplicate groups",
          format_thousands(summary.duplicate_groups),
          found ? styles.alarm : styles.clean),
      row("Occurrences",
          format_thousands(summary.occurrences),
          found ? styles.count : styles.clean),
      row("Duplicate lines",
          format_thousands(summary.duplicate_lines),
          found ? styles.alarm : styles.clean),
      row("Duplication", format_two_decimals(summary.duplication_percent) + "%", styles.strong),
  };
  const TableColumn columns[] = {{"", Alignment::Left}, {"", Alignment::Right}};
  render_table(out, columns, rows, plain, false);
}

void render_breakdown_table(std::string& out,
                            const ReportSummary& summary,
                            const TextStyles& styles) {
  // Every percent is a share of all duplicate groups. This table is rendered only when that total
  // is above zero, which build_breakdown_row needs.
  const std::uint64_t total = summary.duplicate_groups;
  auto breakdown = [&](std::string_view dimension,
                       std::string_view value,
                       std::uint64_t count,
                       const TextStyle& style,
                       bool separator) {
    return build_breakdown_row(dimension, value, count, total, style, styles, separator);
  };
  // A separator falls before the first row of each dimension after Context, splitting the table
  // into three bands; only the first row of a band names its dimension.
  const std::vector<TableRow> rows = {
      breakdown("Context", "executable", summary.context.executable, styles.category, false),
      breakdown("", "declarative", summary.context.declarative, styles.category, false),
      breakdown("", "mixed", summary.context.mixed, styles.category, false),
      breakdown("Scope", "function", summary.scope.function, styles.category, true),
      breakdown("", "module", summary.scope.module, styles.category, false),
      breakdown("", "class", summary.scope.class_scope, styles.category, false),
      breakdown("", "mixed", summary.scope.mixed, styles.category, false),
      breakdown(
          "Distribution", "cross-file", summary.distribution.cross_file, styles.distribution, true),
      breakdown("", "same-file", summary.distribution.same_file, styles.distribution, false),
      breakdown("", "hybrid", summary.distribution.hybrid, styles.distribution, false),
  };
  const TableColumn columns[] = {{"Dimension", Alignment::Left},
                                 {"Value", Alignment::Left},
                                 {"Groups", Alignment::Right},
                                 {"Percent", Alignment::Right}};
  render_table(out, columns, rows, styles.strong, true);
}

void render_hotspots_table(std::string& out,
                           const ReportSummary& summary,
                           const TextStyles& styles) {
  const TableColumn columns[] = {
      {"Path", Alignment::Left}, {"Groups", Alignment::Right}, {"Occurrences", Alignment::Right}};
  render_table(out, columns, build_hotspot_rows(summary.hotspots, styles), styles.strong, true);
}

void render_heading(std::string& out, std::string_view heading, const TextStyles& styles) {
  append_styled(out, styles.strong, heading);
  out += "\n\n";
}

}  // namespace

void render_text_summary(std::string& out, const ReportSummary& summary, const TextStyles& styles) {
  render_opening_line(out, summary, styles);
  render_heading(out, "Summary", styles);
  render_summary_table(out, summary, styles);
  // Without duplicate groups the output ends after the Summary table; this also keeps
  // build_breakdown_row from dividing by a zero total.
  if (summary.duplicate_groups == 0) {
    return;
  }
  out += '\n';
  render_heading(out, "Breakdown", styles);
  render_breakdown_table(out, summary, styles);
  // Hotspots are optional even when there are findings; an empty list leaves out both the heading
  // and its leading blank line.
  if (!summary.hotspots.empty()) {
    out += '\n';
    render_heading(out, "Hotspots", styles);
    render_hotspots_table(out, summary, styles);
  }
}

std::string render_text_report(const Report& report, const ReportSummary& summary, bool color) {
  const TextStyles styles = make_text_styles(color);
  std::string out;
  for (const Finding& finding : report.findings) {
    render_finding(out, finding, styles);
  }
  render_text_summary(out, summary, styles);
  return out;
}

std::string render_text_summary_only(const ReportSummary& summary, bool color) {
  const TextStyles styles = make_text_styles(color);
  std::string out;
  render_text_summary(out, summary, styles);
  return out;
}

}  // namespace tawn::report
