/*
 * Tests deserialize_pyproject, which turns pyproject text into a document whose tool.tawn table
 * may be absent, or into an error that holds a PyProjectError code and a message. The cases cover
 * the forms the table may take, type and range faults for each key, the layout of a positioned
 * message with line, column and caret, the limit on nesting depth, and syntax faults anywhere in
 * the file. The helpers last_line and first_line split that multi-line message, so a case can
 * check the reason and the position on their own.
 */
#include "config/pyproject.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tawn::config {
namespace {

// Only the last line of a positioned message: the text of the failure itself.
std::string last_line(const std::string& message) {
  // Takes the text after the last newline; with no newline the whole message is returned, so for
  // "a\nb" the result is "b".
  const auto at = message.rfind('\n');
  return at == std::string::npos ? message : message.substr(at + 1);
}

// Keys under other tables are not checked against TawnConfig, so min-lines = 'anything' under
// tool.other still reads cleanly when tool.tawn is missing.
TEST(PyProject, TableAbsentEmptyAndFull) {
  auto none = deserialize_pyproject(
      "[project]\nname = 'x'\n[tool.other]\nmin-lines = 'anything'\n[build-system]\nx = [1, "
      "'a']\n");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->tool.tawn.has_value());

  // Non-ASCII bytes in a comment and in a string value must not stop the read.
  auto letters =
      deserialize_pyproject("# caf\xc3\xa9\n[project]\nname = 'Zo\xc3\xab'\n[tool.tawn]\n");
  ASSERT_TRUE(letters) << letters.error().message;
  EXPECT_TRUE(letters->tool.tawn.has_value());

  auto empty = deserialize_pyproject("[tool.tawn]\n");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->tool.tawn.has_value());
  EXPECT_FALSE(empty->tool.tawn->min_lines.has_value());
  EXPECT_FALSE(empty->tool.tawn->exclude.has_value());

  // Sets every key; 0 is accepted as the lowest u32, and an empty baseline string becomes an empty
  // path rather than an error.
  auto full = deserialize_pyproject(
      "[tool.tawn]\nmin-lines = 0\nignore-comments = false\nignore-docstrings = true\n"
      "ignore-imports = false\nignore-signatures = true\nsame-file = false\nhidden = true\n"
      "exclude = ['a/', '!b']\nbaseline = ''\n");
  ASSERT_TRUE(full) << full.error().message;
  const TawnConfig& c = *full->tool.tawn;
  EXPECT_EQ(c.min_lines, 0u);
  EXPECT_EQ(c.ignore_comments, false);
  EXPECT_EQ(c.ignore_docstrings, true);
  EXPECT_EQ(c.ignore_imports, false);
  EXPECT_EQ(c.ignore_signatures, true);
  EXPECT_EQ(c.same_file, false);
  EXPECT_EQ(c.hidden, true);
  EXPECT_EQ(c.exclude, (std::vector<std::string>{"a/", "!b"}));
  EXPECT_EQ(c.baseline, std::filesystem::path(""));
}

// A case with no min_lines only has to parse; whether tool.tawn exists is not checked for it.
TEST(PyProject, OtherFormsOfTheTable) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::uint32_t> min_lines;
  };
  // In the array form, elements map to fields by position in key order, and elements past the
  // ninth are dropped.
  const Case cases[] = {
      {"dotted keys", "tool.tawn.min-lines = 6\n", 6},
      {"inline table", "tool = { tawn = { min-lines = 7 } }\n", 7},
      {"inline table over lines (TOML 1.1)", "[tool]\ntawn = {\n  min-lines = 8,\n}\n", 8},
      {"array form, extra elements ignored",
       "tool.tawn = [9, true, true, true, true, true, false, ['x'], 'b.json', 'extra']\n",
       9},
      {"empty exclude is present", "[tool.tawn]\nexclude = []\n", std::nullopt},
      {"date-time at tool is a table without tawn", "tool = 1979-05-27T07:32:00Z\n", std::nullopt},
      {"escapes of TOML 1.1", "[x]\ns = \"\\e\\x41\"\nt = 07:32\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = deserialize_pyproject(c.text);
    ASSERT_TRUE(read) << read.error().message;
    if (c.min_lines) {
      ASSERT_TRUE(read->tool.tawn.has_value());
      EXPECT_EQ(read->tool.tawn->min_lines, c.min_lines);
    }
  }
  // An empty array gives an exclude that is present but empty, which differs from an absent key;
  // the loop above can't check this because that case carries no min_lines.
  auto empty_exclude = deserialize_pyproject("[tool.tawn]\nexclude = []\n");
  ASSERT_TRUE(empty_exclude);
  ASSERT_TRUE(empty_exclude->tool.tawn->exclude.has_value());
  EXPECT_TRUE(empty_exclude->tool.tawn->exclude->empty());
}

TEST(PyProject, RejectionMessages) {
  struct Case {
    const char* name;
    const char* text;
    PyProjectError code;
    std::string message;  // the last line of the reader message
  };
  // The same key list, in this order, ends every unknown-field message.
  const std::string expected_fields =
      ", expected one of `min-lines`, `ignore-comments`, `ignore-docstrings`, `ignore-imports`, "
      "`ignore-signatures`, `same-file`, `hidden`, `exclude`, `baseline`";
  // Out-of-range integers such as -1 and 4294967296 give InvalidValue, while a wrong kind of value
  // gives InvalidType. In the zeta/hidden/baseline case all three keys are faulty, and baseline is
  // reported because it sorts first.
  const Case cases[] = {
      {"underscore key",
       "[tool.tawn]\nmin_lines = 6\n",
       PyProjectError::UnknownField,
       "unknown field `min_lines`" + expected_fields},
      {"letter case",
       "[tool.tawn]\nHidden = true\n",
       PyProjectError::UnknownField,
       "unknown field `Hidden`" + expected_fields},
      {"negative",
       "[tool.tawn]\nmin-lines = -1\n",
       PyProjectError::InvalidValue,
       "invalid value: integer `-1`, expected u32"},
      {"too large",
       "[tool.tawn]\nmin-lines = 4294967296\n",
       PyProjectError::InvalidValue,
       "invalid value: integer `4294967296`, expected u32"},
      {"float",
       "[tool.tawn]\nmin-lines = 6.5\n",
       PyProjectError::InvalidType,
       "invalid type: floating point `6.5`, expected u32"},
      {"quoted number",
       "[tool.tawn]\nmin-lines = \"6\"\n",
       PyProjectError::InvalidType,
       "invalid type: string \"6\", expected u32"},
      {"integer for boolean",
       "[tool.tawn]\nhidden = 1\n",
       PyProjectError::InvalidType,
       "invalid type: integer `1`, expected a boolean"},
      {"boolean for exclude",
       "[tool.tawn]\nexclude = true\n",
       PyProjectError::InvalidType,
       "invalid type: boolean `true`, expected a sequence"},
      {"integer element",
       "[tool.tawn]\nexclude = [1]\n",
       PyProjectError::InvalidType,
       "invalid type: integer `1`, expected a string"},
      {"table for baseline",
       "[tool.tawn]\nbaseline = {}\n",
       PyProjectError::InvalidType,
       "invalid type: map, expected path string"},
      {"array for boolean",
       "[tool.tawn]\nsame-file = []\n",
       PyProjectError::InvalidType,
       "invalid type: sequence, expected a boolean"},
      {"integer tawn",
       "tool.tawn = 5\n",
       PyProjectError::InvalidType,
       "invalid type: integer `5`, expected struct TawnConfig"},
      {"integer tool",
       "tool = 5\n",
       PyProjectError::InvalidType,
       "invalid type: integer `5`, expected struct ToolTable"},
      {"short array",
       "tool.tawn = [1, true, true, true, true, true, true, []]\n",
       PyProjectError::InvalidLength,
       "invalid length 8, expected struct TawnConfig with 9 elements"},
      {"array element type",
       "tool.tawn = [true, true, true, true, true, true, true, [], 'b']\n",
       PyProjectError::InvalidType,
       "invalid type: boolean `true`, expected u32"},
      {"smallest faulty key wins",
       "[tool.tawn]\nzeta = 1\nhidden = 2\nbaseline = 3\n",
       PyProjectError::InvalidType,
       "invalid type: integer `3`, expected path string"},
      {"date-time at tawn",
       "tool.tawn = 1979-05-27\n",
       PyProjectError::UnknownField,
       "unknown field `1979-05-27`" + expected_fields},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = deserialize_pyproject(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, c.code);
    // Only the reason line is compared, so the position lines above it can't make these cases
    // fail.
    EXPECT_EQ(last_line(read.error().message), c.message);
  }
}

TEST(PyProject, PositionedMessageShowsLineAndCaret) {
  auto read = deserialize_pyproject("[tool.tawn]\n# note\nmin-lines = -12\n");
  ASSERT_FALSE(read);
  // "min-lines = " is 12 characters, so the value starts at column 13, and the caret line marks
  // its three characters.
  EXPECT_EQ(read.error().message,
            "TOML parse error at line 3, column 13\n"
            "  |\n"
            "3 | min-lines = -12\n"
            "  |             ^^^\n"
            "invalid value: integer `-12`, expected u32");

  // Columns count characters, not bytes.
  auto wide = deserialize_pyproject("[tool.tawn]\nbaseline = 'é' \nhidden = 'ü'\n");
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message,
            "TOML parse error at line 3, column 10\n"
            "  |\n"
            "3 | hidden = 'ü'\n"
            "  |          ^^^\n"
            "invalid type: string \"ü\", expected a boolean");

  auto unknown = deserialize_pyproject("[tool.tawn]\nfoo = 1\n");
  ASSERT_FALSE(unknown);
  // The 61 characters are exactly the header, blank-bar, source and caret lines (37 + 4 + 12 + 8).
  // The reason line that follows is checked in RejectionMessages.
  EXPECT_EQ(unknown.error().message.substr(0, 61),
            "TOML parse error at line 2, column 1\n  |\n2 | foo = 1\n  | ^^^\n");
}

// Joins times copies of part with separator between them, so repeat("a", 3, ".") is "a.a.a" and
// times 0 gives an empty string.
std::string repeat(std::string_view part, std::size_t times, std::string_view separator = "") {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += i == 0 ? "" : separator;
    out += part;
  }
  return out;
}

// The first line of a positioned message: where the fault is.
std::string first_line(const std::string& message) {
  // With no newline, find returns npos and substr keeps the whole message.
  return message.substr(0, message.find('\n'));
}

// Each position is where level 501 starts. In a table header each part comes two columns after the
// last, so part 501 starts at column 1002. In "x = " followed by nested inline tables, x, each
// brace and each key a count as one level each, so the a of the 250th table, at column 753, is
// level 501. With [[ the array adds a level, so part 500 at column 1001 is already too deep. The
// column after the byte-order mark matches the case without it.
TEST(PyProject, DeepNestingIsRefusedWhereItPassesTheLimit) {
  struct Case {
    const char* name;
    std::string text;
    std::string position;  // the first line of the message
  };
  const std::string parts = repeat("a", 50000, ".");
  const Case cases[] = {
      {"table header", "[" + parts + "]\n", "TOML parse error at line 1, column 1002"},
      {"array of tables header", "[[" + parts + "]]\n", "TOML parse error at line 1, column 1001"},
      {"dotted key", "x = 1\n" + parts + " = 1\n", "TOML parse error at line 2, column 1001"},
      {"quoted parts with blanks",
       "[" + repeat("\"a\"", 50000, " . ") + "]\n",
       "TOML parse error at line 1, column 3002"},
      {"dotted key in an inline table",
       "x = {" + parts + " = 1}\n",
       "TOML parse error at line 1, column 1002"},
      {"dotted keys under a header",
       "[" + repeat("a", 300, ".") + "]\n" + repeat("b", 300, ".") + " = 1\n",
       "TOML parse error at line 2, column 401"},
      {"nested arrays",
       "x = " + repeat("[", 50000) + repeat("]", 50000) + "\n",
       "TOML parse error at line 1, column 504"},
      {"nested inline tables",
       "x = " + repeat("{a=", 50000) + "1" + repeat("}", 50000) + "\n",
       "TOML parse error at line 1, column 753"},
      {"arrays under a deep header",
       "[" + repeat("a", 400, ".") + "]\nx = " + repeat("[", 200) + repeat("]", 200) + "\n",
       "TOML parse error at line 2, column 104"},
      {"unclosed header", "[" + parts + "\n", "TOML parse error at line 1, column 1002"},
      {"after a byte-order mark",
       "\xEF\xBB\xBF[" + parts + "]\n",
       "TOML parse error at line 1, column 1002"},
      {"after a header with quotes in its comment",
       "[x] # \"\"\" '''\n" + parts + " = 1\n# \"\"\" '''\n",
       "TOML parse error at line 2, column 999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = deserialize_pyproject(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, PyProjectError::TooDeep);
    EXPECT_EQ(first_line(read.error().message), c.position);
    EXPECT_EQ(last_line(read.error().message),
              "too many nested tables and arrays (more than 500 levels)");
  }

  // Under [tool], part 500 of the dotted key starts at column 999, so the caret follows 998
  // spaces.
  auto caret = deserialize_pyproject("[tool]\n" + repeat("a", 600, ".") + " = 1\n");
  ASSERT_FALSE(caret);
  EXPECT_NE(caret.error().message.find("\n  | " + std::string(998, ' ') + "^\n"),
            std::string::npos);
}

// Each text stays at or below 500 levels. Dots in floats and date-times, and brackets or dotted
// names inside strings, quoted keys and comments, must not count. The last text shows that levels
// from a dotted key do not carry into a later header.
TEST(PyProject, NestingCountsOnlyKeysTablesAndArrays) {
  // The pattern would look like deep nesting if strings or comments were scanned as keys.
  const std::string many = repeat("[{a.b", 2000);
  const std::string texts[] = {
      "[" + repeat("a", 500, ".") + "]\n",
      "[[" + repeat("a", 499, ".") + "]]\n",
      "[x]\n" + repeat("a", 499, ".") + " = 1\n",
      "x = [" + repeat("1.5", 5000, ", ") + "]\n",
      "x = [" + repeat("1979-05-27 07:32:00.5", 1000, ", ") + "]\n",
      "x = \"" + many + "\\\"" + many + "\"\n",
      "x = '" + many + "'\n",
      "x = \"\"\"\n" + many + "\"\"\n" + many + "\\\"\"\"\n\"\"\"\"\"\n",
      "x = '''\n" + many + "''\n" + many + "'''''\n",
      "\"" + many + "\" = 1\n'" + many + "x'.b = 2\n",
      "# " + many + "\nx = 1 # " + many + "\ny = [ # " + many + "\n]\n",
      "[t]\n" + repeat("a", 400, ".") + " = 1\n[t" + repeat(".b", 300) + "]\nc = 1\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    auto read = deserialize_pyproject(text);
    EXPECT_TRUE(read) << read.error().message.substr(0, 200);
  }
}

TEST(PyProject, SyntaxErrorsAnywhereMakeTheFileUnreadable) {
  const char* cases[] = {
      "[project]\nname = = 'x'\n[tool.tawn]\n",
      "[tool.other]\na = 1\na = 2\n",
      "[tool.tawn]\n[tool.tawn]\n",
      "[tool.tawn]\nmin-lines = 4\nmin-lines = 5\n",
      "[x]\na+b = 1\n",         // '+' in bare keys is not TOML 1.1.0
      "[x]\nclé = 1\n",         // nor are non-ASCII bare keys
      "[x]\nf = 0x1p3\n",       // nor hexadecimal floats
      "[x]\na = 1 \xc3\xa9\n",  // a letter where only whitespace or a comment may follow
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto read = deserialize_pyproject(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, PyProjectError::Syntax);
    // rfind from position 0 returns 0 only when the message starts with this prefix.
    EXPECT_EQ(read.error().message.rfind("TOML parse error at line ", 0), 0u)
        << read.error().message;
  }
  // Quoting the same keys that failed as bare keys makes them valid.
  EXPECT_TRUE(deserialize_pyproject("[x]\n\"a+b\" = 1\n'clé' = 2\n"));
}

}  // namespace
}  // namespace tawn::config
