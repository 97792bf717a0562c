/*
 * Tests the report's text helpers: numbers with thousands separators and two decimals, text
 * wrapped in a style's start sequences and a reset, and box-drawn tables. Column widths come from
 * the widest visible text in code points. Tables are rendered both whole through render_table and
 * piece by piece through render_table_border and render_table_row with given widths. The row
 * builders are checked for the texts and styles they put into cells.
 */
#include "report/text_style.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::report {
namespace {

TEST(FormatThousandsTest, GroupsOfThree) {
  struct Case {
    std::uint64_t n;
    const char* text;
  };
  // The cases cover zero, both sides of the first comma, and the largest uint64_t, so grouping
  // from the right reaches all 20 digits: 18446744073709551615 splits as
  // 18|446|744|073|709|551|615.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_thousands(c.n), c.text);
  }
}

TEST(FormatTwoDecimalsTest, NearestDecimalOfTheDouble) {
  struct Case {
    double value;
    const char* text;
  };
  // These pin the rounding of the stored double, not of the decimal literal. 0.125 and 0.375 are
  // exact in binary, so both are ties that go to the even digit (2 and 8). 1.005 is stored just
  // below, so it rounds down.
  const Case cases[] = {
      {1.0 / 3.0 * 100.0, "33.33"},
      {2.0 / 3.0 * 100.0, "66.67"},
      {1.0 / 8.0 * 100.0, "12.50"},
      {0.125, "0.12"},  // exact tie, to even
      {0.375, "0.38"},
      {1.005, "1.00"},  // the double lies below 1.005
      {0.0, "0.00"},
      {100.0, "100.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_two_decimals(c.value), c.text) << c.value;
  }
}

TEST(AppendStyledTest, StartSequencesAndReset) {
  // Styles made with false append the text unchanged, as the last two cases show; those made with
  // true add escape sequences.
  const TextStyles on = make_text_styles(true);
  const TextStyles off = make_text_styles(false);
  struct Case {
    const char* name;
    TextStyle style;
    const char* text;
    const char* expected;
  };
  // Each expected text is the style's start sequences, then the text, then one reset. Strong,
  // range and gutter have one start sequence and the others have two. Empty text is still wrapped.
  const Case cases[] = {
      {"code", on.code, "DUP001", "\x1b[1m\x1b[33mDUP001\x1b[0m"},
      {"alarm", on.alarm, "5", "\x1b[1m\x1b[31m5\x1b[0m"},
      {"clean", on.clean, "0", "\x1b[1m\x1b[32m0\x1b[0m"},
      {"strong", on.strong, "Summary", "\x1b[1mSummary\x1b[0m"},
      {"category", on.category, "mixed", "\x1b[1m\x1b[35mmixed\x1b[0m"},
      {"distribution", on.distribution, "(hybrid)", "\x1b[1m\x1b[34m(hybrid)\x1b[0m"},
      {"count", on.count, "7", "\x1b[1m\x1b[38;5;208m7\x1b[0m"},
      {"path", on.path, "a.py", "\x1b[1m\x1b[36ma.py\x1b[0m"},
      {"range", on.range, ":1-2", "\x1b[36m:1-2\x1b[0m"},
      {"gutter", on.gutter, "   1 | ", "\x1b[2m   1 | \x1b[0m"},
      {"empty text still wrapped", on.strong, "", "\x1b[1m\x1b[0m"},
      {"colour off", off.path, "a.py", "a.py"},
      {"colour off gutter", off.gutter, "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // out starts empty on each pass because append_styled appends, so the expected text is the
    // whole output.
    std::string out;
    append_styled(out, c.style, c.text);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(RenderTableTest, BordersAlignmentAndWidths) {
  struct Case {
    const char* name;
    std::vector<TableColumn> columns;
    std::vector<TableRow> rows;
    bool show_header;
    const char* expected;
  };
  // A column is as wide as its widest cell, or its header when shown, with one space on each side.
  // "abc" gives 3 + 2 = 5 rule characters, and "Name" outweighs "a" and "b" for 6. A row with
  // separator_before draws a ├┼┤ rule above it. "é/ü.py" is 6 code points but 8 UTF-8 bytes, and
  // "ab.py" gets one fill space to match it.
  const Case cases[] = {
      {"no header",
       {{"", Alignment::Left}, {"", Alignment::Right}},
       {{{{"abc", {}}, {"7", {}}}, false}},
       false,
       "┌─────┬───┐\n"
       "│ abc │ 7 │\n"
       "└─────┴───┘\n"},
      {"header name sets the width, separators between rows",
       {{"Name", Alignment::Left}, {"N", Alignment::Right}},
       {{{{"a", {}}, {"10", {}}}, false}, {{{"b", {}}, {"2", {}}}, true}},
       true,
       "┌──────┬────┐\n"
       "│ Name │  N │\n"
       "├──────┼────┤\n"
       "│ a    │ 10 │\n"
       "├──────┼────┤\n"
       "│ b    │  2 │\n"
       "└──────┴────┘\n"},
      {"code points, not bytes",
       {{"Path", Alignment::Left}, {"G", Alignment::Right}},
       {{{{"é/ü.py", {}}, {"1", {}}}, false}, {{{"ab.py", {}}, {"1", {}}}, false}},
       false,
       "┌────────┬───┐\n"
       "│ é/ü.py │ 1 │\n"
       "│ ab.py  │ 1 │\n"
       "└────────┴───┘\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // The default TextStyle for the header adds no sequences, so the expected texts are plain.
    render_table(out, c.columns, c.rows, TextStyle{}, c.show_header);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(RenderTableTest, ExplicitWidthsPadByAlignment) {
  const std::vector<TableColumn> columns = {{"", Alignment::Left}, {"", Alignment::Right}};
  // The given widths override the content: "7" in width 2 is right-aligned with one leading space,
  // and the rules are 3 + 2 = 5 and 2 + 2 = 4 dashes long.
  const std::vector<std::size_t> widths = {3, 2};
  const std::vector<TableCell> cells = {{"abc", {}}, {"7", {}}};
  std::string out;
  // The pieces are called in order, top border, rows, bottom border, and each ends its own line.
  render_table_border(out, "┌", "┬", "┐", widths);
  render_table_row(out, columns, widths, cells);
  render_table_border(out, "└", "┴", "┘", widths);
  EXPECT_EQ(out,
            "┌─────┬────┐\n"
            "│ abc │  7 │\n"
            "└─────┴────┘\n");
}

// Widths are measured on the visible text, and fill spaces go outside the escape sequences. "x"
// gets four spaces after its reset to match "Value", and "12" gets four spaces before its start
// sequences to match "Groups".
TEST(RenderTableTest, FillStaysOutsideStyledPieces) {
  const TextStyles on = make_text_styles(true);
  const std::vector<TableColumn> columns = {{"Value", Alignment::Left},
                                            {"Groups", Alignment::Right}};
  const std::vector<TableRow> rows = {{{{"x", on.category}, {"12", on.count}}, false}};
  std::string out;
  render_table(out, columns, rows, on.strong, true);
  EXPECT_EQ(out,
            "┌───────┬────────┐\n"
            "│ \x1b[1mValue\x1b[0m │ \x1b[1mGroups\x1b[0m │\n"
            "├───────┼────────┤\n"
            "│ \x1b[1m\x1b[35mx\x1b[0m     │     \x1b[1m\x1b[38;5;208m12\x1b[0m │\n"
            "└───────┴────────┘\n");
}

TEST(BuildRowsTest, BreakdownAndHotspots) {
  const TextStyles on = make_text_styles(true);
  // One of three gives 33.33%. The leading label cell stays plain, and the separator flag becomes
  // separator_before.
  const TableRow row = build_breakdown_row("Scope", "class", 1, 3, on.category, on, true);
  ASSERT_EQ(row.cells.size(), 4U);
  EXPECT_EQ(row.cells[0].text, "Scope");
  EXPECT_TRUE(row.cells[0].style.is_plain());
  EXPECT_EQ(row.cells[1].text, "class");
  EXPECT_EQ(row.cells[2].text, "1");
  EXPECT_EQ(row.cells[3].text, "33.33%");
  EXPECT_TRUE(row.separator_before);
  // A count of 1234 shows in the third cell with a thousands separator.
  EXPECT_EQ(build_breakdown_row("", "x", 1234, 1234, on.category, on, false).cells[2].text,
            "1,234");

  // Both numeric cells of a hotspot row are grouped, and hotspot rows get no separator rules
  // between them.
  const std::vector<Hotspot> hotspots = {{"a.py", 1000, 2500}, {"b.py", 1, 2}};
  const std::vector<TableRow> rows = build_hotspot_rows(hotspots, on);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].cells[0].text, "a.py");
  EXPECT_EQ(rows[0].cells[1].text, "1,000");
  EXPECT_EQ(rows[0].cells[2].text, "2,500");
  EXPECT_FALSE(rows[1].separator_before);
}

}  // namespace
}  // namespace tawn::report
