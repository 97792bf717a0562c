#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/summary.h"

namespace tawn::report {

// A terminal style: effects and an optional foreground colour; plain when it has neither.
struct TextStyle {
  enum class Color : std::uint8_t {
    None,
    Basic,    // `color_index` is an ANSI colour 0-7, written as 30 + index
    Palette,  // `color_index` indexes the 256-colour palette
  };
  bool bold = false;
  bool dim = false;
  Color color = Color::None;
  std::uint8_t color_index = 0;

  bool is_plain() const { return !bold && !dim && color == Color::None; }
};

// The ten styles of the text output; all plain when colour is off.
struct TextStyles {
  TextStyle code;          // finding code
  TextStyle alarm;         // "{} duplicated {}", incomplete scan, groups and lines with findings
  TextStyle clean;         // no duplicates found, and the counts when there are none
  TextStyle strong;        // headings, labels, table headers, percents
  TextStyle category;      // context and scope names
  TextStyle distribution;  // distribution name
  TextStyle count;         // occurrence totals, Groups and Occurrences cells
  TextStyle path;          // location paths
  TextStyle range;         // the ":{}-{}" after a location path
  TextStyle gutter;        // line-number prefix of source lines
};

TextStyles make_text_styles(bool color);

// Appends `text` wrapped in the style's start and reset sequences; a plain style adds no
// escape sequence at all.
void append_styled(std::string& out, const TextStyle& style, std::string_view text);

// Decimal digits with a comma between groups of three: 1234567 gives "1,234,567".
std::string format_thousands(std::uint64_t n);

// `value` with exactly two decimals, as the nearest decimal (ties to even) of the double.
std::string format_two_decimals(double value);

enum class Alignment : std::uint8_t { Left = 0, Right = 1 };

struct TableColumn {
  std::string name;  // may be empty
  Alignment alignment = Alignment::Left;
};

struct TableCell {
  std::string text;
  TextStyle style;
};

struct TableRow {
  std::vector<TableCell> cells;  // one per column
  bool separator_before = false;
};

// Appends a box-drawn table. Widths count code points of the texts (names included, also
// without a header); fill spaces stay outside the styled pieces.
void render_table(std::string& out,
                  std::span<const TableColumn> columns,
                  std::span<const TableRow> rows,
                  const TextStyle& header_style,
                  bool show_header);

// One border line: `left`, width + 2 horizontal lines per column joined by `junction`, `right`.
void render_table_border(std::string& out,
                         std::string_view left,
                         std::string_view junction,
                         std::string_view right,
                         std::span<const std::size_t> widths);

// One row line of `cells` padded to `widths` by the columns' alignments.
void render_table_row(std::string& out,
                      std::span<const TableColumn> columns,
                      std::span<const std::size_t> widths,
                      std::span<const TableCell> cells);

// A Breakdown row: dimension (plain), value, count and its share of `total` (above 0).
TableRow build_breakdown_row(std::string_view dimension,
                             std::string_view value,
                             std::uint64_t count,
                             std::uint64_t total,
                             const TextStyle& value_style,
                             const TextStyles& styles,
                             bool separator_before);

// One Hotspots row per hotspot: path, groups, occurrences.
std::vector<TableRow> build_hotspot_rows(std::span<const Hotspot> hotspots,
                                         const TextStyles& styles);

}  // namespace tawn::report
