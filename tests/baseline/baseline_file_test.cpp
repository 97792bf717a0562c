/*
 * Tests reading, validating, rendering, loading and writing the baseline JSON file.
 * parse_baseline_text accepts an object form with named members or a positional array form and
 * reports each fault with a one-based line and column. validate_baseline_groups checks the groups
 * and sorts them in place, and render_baseline_json turns a baseline into one canonical indented
 * text. load_baseline runs reading, parsing, version, switch and group checks in that order, and
 * write_baseline replaces a file with the rendered text. Messages are compared whole, so the cases
 * pin exact wording and positions.
 */
#include "baseline/baseline_file.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseline/baseline_reader.h"
#include "baseline/system_texts.h"
#include "support/temp_tree.h"
#include "util/quoted.h"

namespace tawn::baseline {
namespace {

// Builds a fingerprint in the accepted shape, "sha256:" followed by 64 copies of digit, 71
// characters in all; the validation cases named 70 and 72 characters fall one short and one over.
std::string fp(char digit) {
  return "sha256:" + std::string(64, digit);
}

// The four normalization switches in positional order ignore_comments, ignore_docstrings,
// ignore_imports, ignore_signatures; the string is 22 characters long, which the column numbers
// below count on.
constexpr const char* kSwitches = "[true,true,true,false]";

// ---- reading: every structural fault names itself and where it was noticed ----

struct ReadCase {
  const char* name;
  std::string text;
  // Holds the whole expected error text in the structural and NUL tests, but only the trailing
  // position in the malformed-JSON test, which checks a suffix.
  std::string message;
};

TEST(ParseBaselineText, StructuralFaults) {
  // "[1," plus the switches is 25 characters, so in the positional cases a token right after the
  // switches starts at column 26, such as the closing bracket in "baseline array too short".
  const std::string sw = kSwitches;
  const ReadCase cases[] = {
      {"empty object", "{}", "missing field `version` at line 1 column 2"},
      {"missing last member",
       R"({"version":1,"normalization":)" + sw + "}",
       "missing field `groups` at line 1 column 52"},
      {"unknown top-level member",
       R"({"version":1,"comment":1})",
       "unknown field `comment`, expected one of `version`, `normalization`, `groups` at line 1 "
       "column 22"},
      {"member given twice",
       R"({"version":1,"version":1})",
       "duplicate field `version` at line 1 column 22"},
      {"member names are case-sensitive",
       R"({"Version":1})",
       "unknown field `Version`, expected one of `version`, `normalization`, `groups` at line 1 "
       "column 10"},
      {"unknown switch",
       R"([1,{"ignore_comments":true,"x":true},[]])",
       "unknown field `x`, expected one of `ignore_comments`, `ignore_docstrings`, "
       "`ignore_imports`, `ignore_signatures` at line 1 column 30"},
      {"unknown group member",
       "[1," + sw + R"(,[{"fingerprint":"f","lines":1,"occurrences":[],"comment":0}]])",
       "unknown field `comment`, expected one of `fingerprint`, `lines`, `occurrences` at line 1 "
       "column 82"},
      {"unknown path-count member",
       "[1," + sw + R"(,[["f",1,[{"path":"a","count":1,"comment":1}]]]])",
       "unknown field `comment`, expected `path` or `count` at line 1 column 66"},
      {"baseline array too short",
       "[1," + sw + "]",
       "invalid length 2, expected struct Baseline with 3 elements at line 1 column 26"},
      {"switches array too short",
       "[1,[true],[]]",
       "invalid length 1, expected struct BaselineNormalization with 4 elements at line 1 "
       "column 9"},
      {"group array too short",
       "[1," + sw + R"(,[["f",1]]])",
       "invalid length 2, expected struct BaselineGroup with 3 elements at line 1 column 34"},
      {"path count array too short",
       "[1," + sw + R"(,[["f",1,[["a"]]]]])",
       "invalid length 1, expected struct BaselinePathCount with 2 elements at line 1 column 40"},
      {"baseline array too long", "[1," + sw + ",[],5]", "trailing characters at line 1 column 30"},
      {"text after the value", "[1," + sw + ",[]] x", "trailing characters at line 1 column 31"},
      {"NUL and junk after the value",
       "[1," + sw + std::string(",[]]\0junk", 9),
       "trailing characters at line 1 column 30"},
      {"NUL after the value and a line break",
       "[1," + sw + std::string(",[]]\r\n \0", 8),
       "trailing characters at line 2 column 2"},
      {"document is null",
       "null",
       "invalid type: null, expected struct Baseline at line 1 column 4"},
      {"document is a string",
       R"("abc")",
       R"(invalid type: string "abc", expected struct Baseline at line 1 column 5)"},
      {"switches as a number",
       "[1,5,[]]",
       "invalid type: integer `5`, expected struct BaselineNormalization at line 1 column 4"},
      {"group as a boolean",
       "[1," + sw + ",[true]]",
       "invalid type: boolean `true`, expected struct BaselineGroup at line 1 column 31"},
      {"version 256",
       "[256," + sw + ",[]]",
       "invalid value: integer `256`, expected u8 at line 1 column 4"},
      {"negative version",
       "[-1," + sw + ",[]]",
       "invalid value: integer `-1`, expected u8 at line 1 column 3"},
      {"version ended by a sign",
       R"({"version": 256+})",
       "invalid value: integer `256`, expected u8 at line 1 column 15"},
      {"float ended by a dot",
       R"({"version": -1.5e-3.})",
       "invalid type: floating point `-1.5e-3`, expected u8 at line 1 column 19"},
      {"version as float",
       "[1.0," + sw + ",[]]",
       "invalid type: floating point `1.0`, expected u8 at line 1 column 4"},
      {"version as string",
       R"(["1",)" + sw + ",[]]",
       R"(invalid type: string "1", expected u8 at line 1 column 4)"},
      {"lines past u32",
       "[1," + sw + R"(,[["f",4294967296,[]]]])",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 42"},
      {"switch as a number",
       "[1,[1,true,true,false],[]]",
       "invalid type: integer `1`, expected a boolean at line 1 column 5"},
      {"groups as an object",
       "[1," + sw + ",{}]",
       "invalid type: map, expected a sequence at line 1 column 28"},
      {"fingerprint as a number",
       "[1," + sw + ",[[7,1,[]]]]",
       "invalid type: integer `7`, expected a string at line 1 column 29"},
      {"position on a later line",
       "{\n  \"version\": 1,\n  \"bogus\": 2\n}",
       "unknown field `bogus`, expected one of `version`, `normalization`, `groups` at line 3 "
       "column 9"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "unexpected byte-order mark at line 1 column 1"},
      {"nesting too deep",
       std::string(200, '[') + std::string(200, ']'),
       "invalid type: sequence, expected u8 at line 1 column 2"},
      // What was read before a syntax fault is judged first.
      {"unknown member before broken JSON",
       R"({"comment": 1, "version": })",
       "unknown field `comment`, expected one of `version`, `normalization`, `groups` at line 1 "
       "column 10"},
      {"unknown member whose value broke off",
       R"({"version": 1, "x": )",
       "unknown field `x`, expected one of `version`, `normalization`, `groups` at line 1 "
       "column 18"},
      {"short record before broken JSON",
       "[1, [true], tru",
       "invalid length 1, expected struct BaselineNormalization with 4 elements at line 1 "
       "column 10"},
      {"wrong type in an unclosed record",
       "[[1, ",
       "invalid type: sequence, expected u8 at line 1 column 2"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is passed as a std::string with its full length, so NUL bytes built with explicit
    // lengths reach the parser instead of ending the text early.
    auto parsed = parse_baseline_text(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(ParseBaselineText, MalformedJsonNamesTheFaultAndItsPlace) {
  const ReadCase cases[] = {
      {"trailing comma", R"({"version":1,})", " at line 1 column 14"},
      {"comment", "// note\n{}", " at line 1 column 1"},
      {"empty text", "", " at line 1 column 1"},
      {"unterminated", "{\n\"version\"", " at line 2 column 9"},
      {"broken inside an unfinished record",
       R"([1, [true, true, true, false], [[)",
       " at line 1 column 33"},
      {"member value broke off", R"({"version": 1, "groups": )", " at line 1 column 25"},
      {"fault noticed at a line feed", "{\"version\": tru\n}", " at line 1 column 16"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_baseline_text(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, BaselineReadFault::Syntax);
    EXPECT_TRUE(parsed.error().message.ends_with(c.message)) << parsed.error().message;
    // The message must start with the fault itself, with no bracketed "[json" tag in front of it.
    EXPECT_FALSE(parsed.error().message.starts_with("[json")) << parsed.error().message;
  }
}

TEST(ParseBaselineText, NulInsideTheDocumentIsABadCharacterWhereItStands) {
  const ReadCase cases[] = {
      {"between tokens",
       std::string("[1,\0[]]", 7),
       "syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected '[', "
       "'{', or a literal at line 1 column 4"},
      {"after a member name",
       std::string("{\n\"version\"\0:1}", 15),
       "syntax error while parsing object separator - invalid literal; last read: '<U+0000>'; "
       "expected ':' at line 2 column 10"},
      {"inside a string",
       std::string("[1,[true,true,true,false],[[\"a\0b\",1,[]]]]", 41),
       "syntax error while parsing value - invalid string: control character U+0000 (NUL) must be "
       "escaped to \\u0000; last read: '\"a<U+0000>' at line 1 column 31"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_baseline_text(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, BaselineReadFault::Syntax);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(ParseBaselineText, ObjectAndArrayFormsAreEquivalent) {
  const std::string object = R"({"groups": [{"occurrences": [{"count": 2, "path": "a.py"}],
      "lines": 6, "fingerprint": "f"}], "version": 1,
    "normalization": {"ignore_signatures": false, "ignore_imports": true,
      "ignore_docstrings": true, "ignore_comments": true}})";
  // Trailing whitespace, here a space and then "\r\n\t", is allowed after the value, and members
  // may come in any order in the object form; both forms must give the same Baseline.
  const std::string array = R"([1, [true, true, true, false], [["f", 6, [["a.py", 2]]]]] )";
  auto from_object = parse_baseline_text(object);
  auto from_array = parse_baseline_text(array + "\r\n\t");
  ASSERT_TRUE(from_object) << from_object.error().message;
  ASSERT_TRUE(from_array) << from_array.error().message;
  const Baseline expected{1, {true, true, true, false}, {{"f", 6, {{"a.py", 2}}}}};
  EXPECT_EQ(*from_object, expected);
  EXPECT_EQ(*from_array, expected);
}

// ---- validation ----

struct ValidateCase {
  const char* name;
  std::vector<BaselineGroup> groups;
  std::string message;  // empty: valid
};

// Fingerprints must be "sha256:" and 64 characters with upper case refused; lines and counts must
// be at least 1; each group needs a path; paths are relative, use single '/' separators, and
// contain no '.', '..', empty segment, drive form, backslash or NUL. Checks run group by group in
// stored order: each entry's path and count are checked before repeated paths are sought, and a
// repeated fingerprint is reported only once every group has passed. Messages show a backslash
// doubled and a NUL as \0.
TEST(ValidateBaselineGroups, FirstFaultInStoredOrder) {
  const std::string a = fp('a');
  const ValidateCase cases[] = {
      {"upper-case digits",
       {{"sha256:" + std::string(64, 'A'), 1, {{"a.py", 1}}}},
       "invalid baseline fingerprint \"sha256:" + std::string(64, 'A') + "\""},
      {"70 characters",
       {{"sha256:" + std::string(63, 'a'), 1, {{"a.py", 1}}}},
       "invalid baseline fingerprint \"sha256:" + std::string(63, 'a') + "\""},
      {"72 characters",
       {{"sha256:" + std::string(65, 'a'), 1, {{"a.py", 1}}}},
       "invalid baseline fingerprint \"sha256:" + std::string(65, 'a') + "\""},
      {"wrong prefix",
       {{"sha257:" + std::string(64, 'a'), 1, {{"a.py", 1}}}},
       "invalid baseline fingerprint \"sha257:" + std::string(64, 'a') + "\""},
      {"no lines",
       {{a, 0, {{"a.py", 1}}}},
       "baseline group " + a + " must contain at least one duplicate line"},
      {"no paths", {{a, 1, {}}}, "baseline group " + a + " has no occurrence paths"},
      {"empty path", {{a, 1, {{"", 1}}}}, "invalid baseline path \"\""},
      {"leading slash", {{a, 1, {{"/a.py", 1}}}}, "invalid baseline path \"/a.py\""},
      {"trailing slash", {{a, 1, {{"a.py/", 1}}}}, "invalid baseline path \"a.py/\""},
      {"empty segment", {{a, 1, {{"a//b.py", 1}}}}, "invalid baseline path \"a//b.py\""},
      {"dot segment", {{a, 1, {{"./a.py", 1}}}}, "invalid baseline path \"./a.py\""},
      {"dot-dot segment", {{a, 1, {{"a/../b.py", 1}}}}, "invalid baseline path \"a/../b.py\""},
      {"drive form", {{a, 1, {{"c:/a.py", 1}}}}, "invalid baseline path \"c:/a.py\""},
      {"backslash", {{a, 1, {{"a\\b.py", 1}}}}, "invalid baseline path \"a\\\\b.py\""},
      {"NUL", {{a, 1, {{std::string("a\0b", 3), 1}}}}, "invalid baseline path \"a\\0b\""},
      {"dots inside names and a bare letter are fine",
       {{a, 1, {{"a.b/c..d.py", 1}, {"C", 2}}}},
       ""},
      {"zero count",
       {{a, 1, {{"a.py", 0}}}},
       "baseline occurrence count for \"a.py\" in group " + a + " must be at least 1"},
      {"a zero count is found before a later invalid path",
       {{a, 1, {{"a.py", 0}, {"/b.py", 1}}}},
       "baseline occurrence count for \"a.py\" in group " + a + " must be at least 1"},
      {"repeated path",
       {{a, 1, {{"b.py", 1}, {"a.py", 1}, {"b.py", 2}}}},
       "baseline group " + a + " contains duplicate path entry \"b.py\""},
      {"every path is checked before the repeat",
       {{a, 1, {{"a.py", 1}, {"a.py", 1}, {"..", 1}}}},
       "invalid baseline path \"..\""},
      {"repeated fingerprint",
       {{a, 1, {{"a.py", 1}}}, {fp('b'), 1, {{"a.py", 1}}}, {a, 2, {{"b.py", 1}}}},
       "baseline contains duplicate group fingerprint " + a},
      {"a later invalid group wins over a repeated fingerprint",
       {{a, 1, {{"a.py", 1}}}, {a, 1, {{"b.py", 1}}}, {fp('c'), 1, {{"a//b", 1}}}},
       "invalid baseline path \"a//b\""},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is copied because validate_baseline_groups reorders what it is given, as the next
    // test shows.
    std::vector<BaselineGroup> groups = c.groups;
    auto validated = validate_baseline_groups(groups);
    if (c.message.empty()) {
      EXPECT_TRUE(validated) << validated.error().message;
    } else {
      ASSERT_FALSE(validated);
      EXPECT_EQ(validated.error().message, c.message);
    }
  }
}

TEST(ValidateBaselineGroups, PutsGroupsAndPathsInCanonicalOrder) {
  std::vector<BaselineGroup> groups = {
      {fp('b'), 3, {{"b.py", 1}, {"a.py", 2}}},
      {fp('a'), 4, {{"z/y.py", 1}, {"z", 1}, {"z.py", 1}}},
  };
  // Sorting is by byte order: groups by fingerprint, and paths so that "z" < "z.py" < "z/y.py",
  // because '.' sorts before '/'.
  ASSERT_TRUE(validate_baseline_groups(groups));
  const std::vector<BaselineGroup> expected = {
      {fp('a'), 4, {{"z", 1}, {"z.py", 1}, {"z/y.py", 1}}},
      {fp('b'), 3, {{"a.py", 2}, {"b.py", 1}}},
  };
  EXPECT_EQ(groups, expected);
}

// ---- rendering ----

const char* const kCanonical = R"({
  "version": 1,
  "normalization": {
    "ignore_comments": true,
    "ignore_docstrings": true,
    "ignore_imports": true,
    "ignore_signatures": false
  },
  "groups": [
    {
      "fingerprint": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "lines": 6,
      "occurrences": [
        {
          "path": "src/a.py",
          "count": 2
        },
        {
          "path": "src/b ü.py",
          "count": 1
        }
      ]
    },
    {
      "fingerprint": "sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "lines": 1,
      "occurrences": [
        {
          "path": "c.py",
          "count": 3
        }
      ]
    }
  ]
})";

TEST(RenderBaselineJson, CanonicalTextWhateverTheStoredOrder) {
  const Baseline baseline{
      1,
      {true, true, true, false},
      {{fp('b'), 1, {{"c.py", 3}}}, {fp('a'), 6, {{"src/b ü.py", 1}, {"src/a.py", 2}}}}};
  // The output uses two-space indentation, puts members in the order version, normalization,
  // groups and path before count, keeps non-ASCII such as ü unescaped, and ends at the closing
  // brace with no newline.
  auto text = render_baseline_json(baseline);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, kCanonical);
  EXPECT_EQ(baseline.groups[0].fingerprint, fp('b'));  // the record itself is left alone
}

TEST(RenderBaselineJson, ReadingAndRenderingACanonicalFileGivesTheSameBytes) {
  auto parsed = parse_baseline_text(kCanonical);
  ASSERT_TRUE(parsed) << parsed.error().message;
  // A canonical text survives a parse followed by a render byte for byte.
  auto again = render_baseline_json(*parsed);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, kCanonical);
}

TEST(RenderBaselineJson, NoGroupsIsAnEmptyArray) {
  // Each switch is rendered under its own name, so the alternating true and false here show which
  // slot maps to which name; an empty group list is written as [] on one line.
  auto text = render_baseline_json(Baseline{1, {false, true, false, true}, {}});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n  \"version\": 1,\n  \"normalization\": {\n    \"ignore_comments\": false,\n"
            "    \"ignore_docstrings\": true,\n    \"ignore_imports\": false,\n"
            "    \"ignore_signatures\": true\n  },\n  \"groups\": []\n}");
}

TEST(RenderBaselineJson, RefusesOtherVersionsAndInvalidGroups) {
  // The version is refused before the groups are examined, although this baseline also carries an
  // invalid group.
  auto versioned = render_baseline_json(Baseline{2, {}, {{"bad", 0, {}}}});
  ASSERT_FALSE(versioned);
  EXPECT_EQ(versioned.error().message,
            "unsupported baseline schema version 2; supported version is 1");
  // A supported version still goes through group validation, so a zero count fails with ZeroCount.
  auto invalid = render_baseline_json(Baseline{1, {}, {{fp('a'), 1, {{"a.py", 0}}}}});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().code, BaselineError::ZeroCount);
}

// ---- loading ----

const BaselineNormalization kDefault{true, true, true, false};

// Each file passes every check that comes before the one it is named for, and v2 and docstrings
// would also fail later checks, which fixes the order: reading, UTF-8, parsing, version, switches,
// then groups.
TEST(LoadBaseline, FailuresInTheirOrder) {
  testing::TempTree tree;
  // tree.path only names a file in the tree without creating it, unlike write and mkdir.
  const auto missing = tree.path("missing.json");
  // The 0xff byte inside a string is reported as a read failure, before parsing starts.
  const auto bad_utf8 = tree.write("utf8.json", "{\"version\": \"\xff\"}");
  const auto bad_json = tree.write("empty.json", "{}");
  // Version is judged before the switches and the groups.
  const auto v2 = tree.write("v2.json", "[2,[false,false,false,false],[[\"x\",0,[]]]]");
  const auto docstrings =
      tree.write("docstrings.json", "[1,[true,false,true,false],[[\"x\",0,[]]]]");
  // This passes the version and switch checks under kDefault, so only the fingerprint "x" is left
  // to fail.
  const auto bad_group = tree.write("group.json", "[1,[true,true,true,false],[[\"x\",0,[]]]]");
  const auto dir = tree.mkdir("dir");
  const struct {
    const char* name;
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {"missing file",
       missing,
       "failed to read baseline " + util::quoted_path(missing) + ": " + missing_file_text()},
      {"a directory",
       dir,
       "failed to read baseline " + util::quoted_path(dir) + ": " + directory_as_file_text()},
      {"not UTF-8",
       bad_utf8,
       "failed to read baseline " + util::quoted_path(bad_utf8) + ": file is not valid UTF-8"},
      {"parse failure",
       bad_json,
       "failed to parse baseline " + util::quoted_path(bad_json) +
           ": missing field `version` at line 1 column 2"},
      {"version 2", v2, "unsupported baseline schema version 2; supported version is 1"},
      {"other switches",
       docstrings,
       "baseline normalization settings do not match current settings: baseline "
       "BaselineNormalization { ignore_comments: true, ignore_docstrings: false, ignore_imports: "
       "true, ignore_signatures: false }, current BaselineNormalization { ignore_comments: true, "
       "ignore_docstrings: true, ignore_imports: true, ignore_signatures: false }"},
      {"invalid group", bad_group, "invalid baseline fingerprint \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // kDefault stands for the current settings; a mismatch message prints both switch sets with
    // their field names.
    auto loaded = load_baseline(c.path, kDefault);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, c.message);
  }
}

TEST(LoadBaseline, ReturnsTheBaselineInCanonicalOrder) {
  testing::TempTree tree;
  const auto path = tree.write("b.json",
                               "[1, [true, true, true, false], [[\"" + fp('b') +
                                   "\", 2, [[\"b.py\", 1], [\"a.py\", 1]]], [\"" + fp('a') +
                                   "\", 3, [[\"c.py\", 2]]]]]");
  // Loading validates as well, so groups come back sorted by fingerprint and paths by name,
  // whatever order the file held them in.
  auto loaded = load_baseline(path, kDefault);
  ASSERT_TRUE(loaded) << loaded.error().message;
  const Baseline expected{
      1, kDefault, {{fp('a'), 3, {{"c.py", 2}}}, {fp('b'), 2, {{"a.py", 1}, {"b.py", 1}}}}};
  EXPECT_EQ(*loaded, expected);
}

// ---- writing ----

TEST(WriteBaseline, ReplacesTheFileWholeAndReadsBack) {
  testing::TempTree tree;
  // The old file is 5000 bytes, far longer than the new text, so the equality check shows the
  // whole file was replaced and no old bytes trail the new content.
  const auto path = tree.write("baseline.json", std::string(5000, 'x'));
  const Baseline baseline{1, kDefault, {{fp('b'), 1, {{"c.py", 3}}}, {fp('a'), 2, {{"a.py", 2}}}}};
  ASSERT_TRUE(write_baseline(path, {}, baseline));
  EXPECT_EQ(testing::read_file(path), *render_baseline_json(baseline));
  auto loaded = load_baseline(path, kDefault);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->groups.front().fingerprint, fp('a'));
  EXPECT_EQ(loaded->groups.size(), 2u);
  // A single entry in the tree means no temporary or backup file was left beside the baseline.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.root()), {}), 1);
}

TEST(WriteBaseline, EmptyBaselineIsAValidFile) {
  testing::TempTree tree;
  const auto path = tree.path("empty.json");
  ASSERT_TRUE(write_baseline(path, {}, Baseline{1, kDefault, {}}));
  // An empty group list still renders and loads back under the same switches.
  EXPECT_TRUE(testing::read_file(path).ends_with("\"groups\": []\n}"));
  EXPECT_TRUE(load_baseline(path, kDefault));
}

TEST(WriteBaseline, FailuresTouchNothing) {
  testing::TempTree tree;
  // The parent directories do not exist and are not created; the error names the path followed by
  // the platform's missing-directory text.
  const auto nowhere = tree.path("no/such/dir/b.json");
  auto missing_dir = write_baseline(nowhere, {}, Baseline{1, kDefault, {}});
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(
      missing_dir.error().message,
      "failed to write baseline " + util::quoted_path(nowhere) + ": " + missing_directory_text());

  const auto path = tree.write("b.json", "old");
  // Version 7 is refused before anything is written, so "old" stays in place and no other file
  // appears.
  auto versioned = write_baseline(path, {}, Baseline{7, kDefault, {}});
  ASSERT_FALSE(versioned);
  EXPECT_EQ(versioned.error().code, BaselineError::UnsupportedVersion);
  EXPECT_EQ(testing::read_file(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.root()), {}), 1);
}

#ifndef _WIN32  // Windows keeps no permission bits
TEST(WriteBaseline, ReplacedBaselineStaysAsPrivateAsItWas) {
  testing::TempTree tree;
  const auto path = tree.write("baseline.json", "old");
  // 0600 gives read and write to the owner only, and the test expects the replaced file to keep
  // exactly these bits.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(write_baseline(path, {}, Baseline{1, kDefault, {}}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}
#endif

TEST(WriteBaseline, FailedReplacementLeavesNoTemporaryFile) {
  testing::TempTree tree;
  // The target is a directory, so replacing it fails with WriteFailed and the platform's text for
  // a directory being replaced.
  const auto directory = tree.mkdir("baseline.json");
  auto failed = write_baseline(directory, {}, Baseline{1, kDefault, {}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, BaselineError::WriteFailed);
  EXPECT_EQ(
      failed.error().message,
      "failed to write baseline " + util::quoted_path(directory) + ": " + directory_replaced_text());
  // Listing the tree must show only the directory itself, so nothing prepared for the failed write
  // is left behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tree.root())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"baseline.json"});
}

}  // namespace
}  // namespace tawn::baseline
