/*
 * Provides the styling and table layout shared by the text report. make_text_styles picks the
 * style set, append_styled wraps a piece of text in ANSI escape sequences for its style, and the
 * two formatters give counts and percents their fixed shapes. render_table measures every column,
 * then draws borders and rows with render_table_border and render_table_row; the breakdown and
 * hotspot builders produce the rows it consumes.
 */
#include "report/text_style.h"

#include <algorithm>
#include <cstdio>

#include "util/quoted.h"
#include "util/unicode.h"

namespace tawn::report {
namespace {

constexpr std::uint8_t kRed = 1;
constexpr std::uint8_t kGreen = 2;
constexpr std::uint8_t kYellow = 3;
constexpr std::uint8_t kBlue = 4;
constexpr std::uint8_t kMagenta = 5;
constexpr std::uint8_t kCyan = 6;
constexpr std::uint8_t kOrange = 208;  // of the 256-colour palette

TextStyle bold_basic(std::uint8_t color) {
  return {true, false, TextStyle::Color::Basic, color};
}

void append_spaces(std::string& out, std::size_t count) {
  out.append(count, ' ');
}

}  // namespace

TextStyles make_text_styles(bool color) {
  // With colour off every style stays at its default, which is plain, so append_styled writes no
  // escape sequences at all.
  if (!color) {
    return {};
  }
  TextStyles styles;
  styles.code = bold_basic(kYellow);
  styles.alarm = bold_basic(kRed);
  styles.clean = bold_basic(kGreen);
  styles.strong = {true, false, TextStyle::Color::None, 0};
  styles.category = bold_basic(kMagenta);
  styles.distribution = bold_basic(kBlue);
  styles.count = {true, false, TextStyle::Color::Palette, kOrange};
  styles.path = bold_basic(kCyan);
  styles.range = {false, false, TextStyle::Color::Basic, kCyan};
  styles.gutter = {false, true, TextStyle::Color::None, 0};
  return styles;
}

void append_styled(std::string& out, const TextStyle& style, std::string_view text) {
  if (style.is_plain()) {
    out += text;
    return;
  }
  // Effects come before the colour, and one reset after the text clears all of them together; bold
  // red, for example, wraps the text in \x1b[1m\x1b[31m ... \x1b[0m.
  if (style.bold) {
    out += "\x1b[1m";
  }
  if (style.dim) {
    out += "\x1b[2m";
  }
  switch (style.color) {
    case TextStyle::Color::None:
      break;
    case TextStyle::Color::Basic:
      out += "\x1b[";
      out += std::to_string(30 + style.color_index);
      out += 'm';
      break;
    case TextStyle::Color::Palette:
      out += "\x1b[38;5;";
      out += std::to_string(style.color_index);
      out += 'm';
      break;
  }
  out += text;
  out += "\x1b[0m";
}

std::string format_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  // There is at most one comma per three digits, so this reserve covers the whole result.
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the count of digits from it to the end is a multiple of
    // three: for 12345 that is i = 2, giving "12,345".
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return out;
}

std::string format_two_decimals(double value) {
  // printf rounds the exact binary value to nearest, ties to even.
  char buffer[64];
  // snprintf returns the full length even when it truncates, which tells whether the 64-byte
  // buffer held everything.
  const int length = std::snprintf(buffer, sizeof buffer, "%.2f", value);
  if (length < 0) {
    return {};
  }
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  // Very large values such as 1e300 print hundreds of digits. The second call writes them into a
  // buffer sized from the first result, with room for the terminating NUL, which is then cut off.
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(large.data(), large.size(), "%.2f", value);
  large.resize(static_cast<std::size_t>(length));
  return large;
}

void render_table(std::string& out,
                  std::span<const TableColumn> columns,
                  std::span<const TableRow> rows,
                  const TextStyle& header_style,
                  bool show_header) {
  std::vector<std::size_t> widths;
  widths.reserve(columns.size());
  // Widths start from the column names whether or not the header is shown, then grow to the
  // longest cell, counted in code points rather than bytes; cells beyond the column count are
  // ignored.
  for (const TableColumn& column : columns) {
    widths.push_back(util::count_scalar_values(column.name));
  }
  for (const TableRow& row : rows) {
    const std::size_t count = std::min(row.cells.size(), widths.size());
    for (std::size_t i = 0; i < count; ++i) {
      widths[i] = std::max(widths[i], util::count_scalar_values(row.cells[i].text));
    }
  }

  render_table_border(out, "┌", "┬", "┐", widths);
  if (show_header) {
    std::vector<TableCell> header;
    header.reserve(columns.size());
    for (const TableColumn& column : columns) {
      header.push_back({column.name, header_style});
    }
    render_table_row(out, columns, widths, header);
    render_table_border(out, "├", "┼", "┤", widths);
  }
  for (const TableRow& row : rows) {
    if (row.separator_before) {
      render_table_border(out, "├", "┼", "┤", widths);
    }
    render_table_row(out, columns, widths, row.cells);
  }
  render_table_border(out, "└", "┴", "┘", widths);
}

void render_table_border(std::string& out,
                         std::string_view left,
                         std::string_view junction,
                         std::string_view right,
                         std::span<const std::size_t> widths) {
  out += left;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Two extra horizontal lines per column match the space on each side of a cell's text.
    for (std::size_t k = 0; k < widths[i] + 2; ++k) {
      out += "─";
    }
    out += i + 1 < widths.size() ? junction : right;
  }
  out += '\n';
}

void render_table_row(std::string& out,
                      std::span<const TableColumn> columns,
                      std::span<const std::size_t> widths,
                      std::span<const TableCell> cells) {
  out += "│";
  const std::size_t count = std::min({cells.size(), columns.size(), widths.size()});
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t length = util::count_scalar_values(cells[i].text);
    // A cell already at the column width gets no fill. Fill spaces go before the text for right
    // alignment and after it for left, outside the styled part, so no colour spills into the
    // padding.
    const std::size_t fill = length < widths[i] ? widths[i] - length : 0;
    out += ' ';
    if (columns[i].alignment == Alignment::Right) {
      append_spaces(out, fill);
    }
    append_styled(out, cells[i].style, cells[i].text);
    if (columns[i].alignment == Alignment::Left) {
      append_spaces(out, fill);
    }
    out += " │";
  }
  out += '\n';
}

TableRow build_breakdown_row(std::string_view dimension,
                             std::string_view value,
                             std::uint64_t count,
                             std::uint64_t total,
                             const TextStyle& value_style,
                             const TextStyles& styles,
                             bool separator_before) {
  // The share needs a `total` above zero; 3 of 8 groups gives "37.50%".
  const double percent = static_cast<double>(count) / static_cast<double>(total) * 100.0;
  TableRow row;
  row.cells = {
      {std::string(dimension), TextStyle{}},
      {std::string(value), value_style},
      {format_thousands(count), styles.count},
      {format_two_decimals(percent) + "%", styles.strong},
  };
  row.separator_before = separator_before;
  return row;
}

std::vector<TableRow> build_hotspot_rows(std::span<const Hotspot> hotspots,
                                         const TextStyles& styles) {
  std::vector<TableRow> rows;
  rows.reserve(hotspots.size());
  for (const Hotspot& hotspot : hotspots) {
    TableRow row;
    row.cells = {
        {util::escape_controls(hotspot.path), styles.path},
        {format_thousands(hotspot.groups), styles.count},
        {format_thousands(hotspot.occurrences), styles.count},
    };
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tawn::report
