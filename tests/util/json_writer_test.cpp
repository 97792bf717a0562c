/*
 * Tests the JSON writer by comparing whole output texts. It covers float and integer formatting,
 * string escaping and UTF-8 repair, two-space indented layout, the serialize_field helpers, and
 * the early stop of list fields. It also checks that array elements written by separate writers
 * join into the text one writer would give. One test pipes the output to Python's json module, and
 * the last checks that JsonValue prints object members sorted bytewise by key.
 */
#include "util/json_writer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "util/json_value.h"

namespace tawn::util {
namespace {

// Each table case gets a fresh writer, so the text that finish returns holds nothing but that
// case's value.
std::string write_document(const std::function<void(JsonWriter&)>& body) {
  JsonWriter writer;
  body(writer);
  return writer.finish();
}

// Every float, string and layout rule the documents depend on, as one table: each case builds
// a small document and compares its whole text.
TEST(JsonWriterTest, WritesEachValueAndLayoutExactly) {
  struct Case {
    const char* name;
    std::function<void(JsonWriter&)> body;
    std::string expected;
  };
  // The returned closures capture the value, so nothing is written until the loop below calls the
  // case's body.
  const auto number = [](double value) { return [value](JsonWriter& w) { w.float_value(value); }; };
  const auto text = [](std::string_view value) {
    return [value](JsonWriter& w) { w.string_value(value); };
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Every float case keeps a fraction or an exponent. For example, 1e15 prints positionally as
  // 1000000000000000.0, while 1e16 becomes 1e+16, and 0.000015 stays positional while 0.0000015
  // becomes 1.5e-6. NaN and both infinities come out as null.
  const Case cases[] = {
      {"zero", number(0.0), "0.0"},
      {"negative zero", number(-0.0), "-0.0"},
      {"hundred", number(100.0), "100.0"},
      {"twelve and a half", number(12.5), "12.5"},
      {"a third of a hundred", number(100.0 / 3.0), "33.333333333333336"},
      {"1e15 positional", number(1e15), "1000000000000000.0"},
      {"1e16 exponent", number(1e16), "1e+16"},
      {"1.5e16 exponent with fraction", number(1.5e16), "1.5e+16"},
      {"half", number(0.5), "0.5"},
      {"0.000015 positional", number(0.000015), "0.000015"},
      {"0.0000015 exponent", number(0.0000015), "1.5e-6"},
      {"0.000001 exponent", number(0.000001), "1e-6"},
      {"negative", number(-2.25), "-2.25"},
      {"nan is null", number(nan), "null"},
      {"infinity is null", number(inf), "null"},
      {"negative infinity is null", number(-inf), "null"},
      {"largest integer",
       [](JsonWriter& w) { w.uint_value(18446744073709551615ULL); },
       "18446744073709551615"},
      {"integer zero", [](JsonWriter& w) { w.uint_value(0); }, "0"},
      {"quote and backslash", text("a\"b\\c"), R"("a\"b\\c")"},
      {"short control escapes", text("\b\t\n\f\r"), R"("\b\t\n\f\r")"},
      {"other controls as \\u00xx",
       text(std::string_view("\x00\x01\x1f", 3)),
       R"("\u0000\u0001\u001f")"},
      {"tab and unit separator", text("a\tb\x1f"), R"("a\tb\u001f")"},
      {"slash and DEL unchanged", text("a/b\x7f"), "\"a/b\x7f\""},
      {"non-ASCII kept as UTF-8",
       text("p\xC3\xA4th/\xE6\x97\xA5.py"),
       "\"p\xC3\xA4th/\xE6\x97\xA5.py\""},
      {"four-byte character kept", text("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\""},
      {"invalid bytes become U+FFFD",
       text("a\xFF"
            "b\xC3"),
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
      {"encoded surrogate becomes U+FFFD",
       text("\xED\xA0\x80"),
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"windows path doubles backslashes", text("C:\\src\\a.py"), R"("C:\\src\\a.py")"},
      {"empty object",
       [](JsonWriter& w) {
         w.begin_object();
         w.end_object();
       },
       "{}"},
      {"empty array",
       [](JsonWriter& w) {
         w.begin_array();
         w.end_array();
       },
       "[]"},
      {"nested layout",
       [](JsonWriter& w) {
         // Each member or element sits on its own line, indented two spaces per level, with a
         // colon and a space after each key. An empty container stays on one line as {} or [].
         w.begin_object();
         w.key("a");
         w.begin_array();
         w.uint_value(1);
         w.end_array();
         w.key("b");
         w.begin_object();
         w.end_object();
         w.end_object();
       },
       "{\n  \"a\": [\n    1\n  ],\n  \"b\": {}\n}"},
      {"array of objects",
       [](JsonWriter& w) {
         w.begin_array();
         // Two objects in a row check that the comma follows the first closing brace and that the
         // next object starts on a fresh indented line.
         for (int i = 0; i < 2; ++i) {
           w.begin_object();
           w.key("x");
           w.bool_value(i == 0);
           w.end_object();
         }
         w.end_array();
       },
       "[\n  {\n    \"x\": true\n  },\n  {\n    \"x\": false\n  }\n]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_document(c.body), c.expected);
  }
}

// The expected text shows an empty optional as null, an empty vector as [], and unsigned integers
// of every width with no fraction.
TEST(JsonWriterTest, FieldWritersOfEveryKind) {
  JsonWriter w;
  w.begin_object();
  ASSERT_TRUE(serialize_field(w, "u8", std::uint8_t{4}));
  ASSERT_TRUE(serialize_field(w, "u32", std::uint32_t{4000000000U}));
  ASSERT_TRUE(serialize_field(w, "u64", std::uint64_t{10000000000ULL}));
  ASSERT_TRUE(serialize_field(w, "pct", 12.5));
  ASSERT_TRUE(serialize_field(w, "flag", false));
  ASSERT_TRUE(serialize_field(w, "literal", "lit"));
  ASSERT_TRUE(serialize_field(w, "owned", std::string("own")));
  ASSERT_TRUE(serialize_field(w, "absent", std::optional<std::string>()));
  ASSERT_TRUE(serialize_field(w, "present", std::optional<std::string>("v")));
  ASSERT_TRUE(serialize_field(w, "end_line", std::optional<std::uint32_t>()));
  ASSERT_TRUE(serialize_field(w, "end_line2", std::optional<std::uint32_t>(7)));
  ASSERT_TRUE(serialize_field(w, "versions", std::vector<std::uint8_t>{4}));
  ASSERT_TRUE(serialize_field(w, "exclude", std::vector<std::string>{}));
  ASSERT_TRUE(serialize_field(w, "focus", std::vector<std::string>{"a", "b"}));
  // The record helper writes the braces around what its callback writes, whereas the list callback
  // below must begin and end each element object itself.
  ASSERT_TRUE(serialize_record_field(w, "nested", [](JsonWriter& inner) -> JsonResult {
    return serialize_field(inner, "k", true);
  }));
  ASSERT_TRUE(serialize_list_field(w,
                                   "records",
                                   std::vector<std::uint32_t>{1, 2},
                                   [](JsonWriter& inner, std::uint32_t v) -> JsonResult {
                                     inner.begin_object();
                                     TAWN_TRY(serialize_field(inner, "v", v));
                                     inner.end_object();
                                     return {};
                                   }));
  w.end_object();
  EXPECT_EQ(w.finish(), R"({
  "u8": 4,
  "u32": 4000000000,
  "u64": 10000000000,
  "pct": 12.5,
  "flag": false,
  "literal": "lit",
  "owned": "own",
  "absent": null,
  "present": "v",
  "end_line": null,
  "end_line2": 7,
  "versions": [
    4
  ],
  "exclude": [],
  "focus": [
    "a",
    "b"
  ],
  "nested": {
    "k": true
  },
  "records": [
    {
      "v": 1
    },
    {
      "v": 2
    }
  ]
})");
}

// The callback fails on 2, and the helper returns that error without calling the callback for 3,
// so only element 1 counts as written.
TEST(JsonWriterTest, ListFieldStopsAtFirstFailingElement) {
  JsonWriter w;
  w.begin_object();
  int written = 0;
  const JsonResult result = serialize_list_field(
      w, "items", std::vector<int>{1, 2, 3}, [&](JsonWriter&, int v) -> JsonResult {
        if (v == 2) {
          return JsonError{JsonErrorCode::WriteFailed, "element 2"};
        }
        ++written;
        return {};
      });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "element 2");
  EXPECT_EQ(written, 1);
}

// Elements written apart and joined must give the text of one writer, for every way of
// cutting the list, empty pieces included.
TEST(JsonWriterTest, ElementsWrittenApartJoinAsOne) {
  // Elements hold i % 3 strings each, giving 0, 1, 2, 0 and 1 for elements 0 to 4. Empty and
  // filled arrays are therefore mixed, and the escaped newline must survive the join.
  const auto element = [](JsonWriter& writer, int i) {
    writer.begin_object();
    writer.key("n");
    writer.uint_value(static_cast<std::uint64_t>(i));
    writer.key("list");
    writer.begin_array();
    for (int k = 0; k < i % 3; ++k) {
      writer.string_value("x\n");
    }
    writer.end_array();
    writer.end_object();
  };
  // Each entry of cuts is the end index of one piece. For example, {2, 2, 5} writes elements 0 to
  // 1, then an empty piece, then elements 2 to 4.
  const auto document = [&](const std::vector<int>& cuts) {
    JsonWriter writer;
    writer.begin_object();
    writer.key("items");
    writer.begin_array();
    int begin = 0;
    for (const int end : cuts) {
      // The piece is given 2 and the index its first element has in the whole list. With those,
      // its text must match byte for byte what the outer writer would have written there.
      JsonWriter piece = JsonWriter::array_elements(2, static_cast<std::size_t>(begin));
      for (int i = begin; i < end; ++i) {
        element(piece, i);
      }
      const std::string text = piece.finish_elements();
      // extend_elements makes room for text.size() bytes in the outer array and returns the
      // position that std::copy fills.
      std::copy(text.begin(), text.end(), writer.extend_elements(text.size()));
      begin = end;
    }
    writer.end_array();
    writer.end_object();
    return writer.finish();
  };
  // Writing all five elements in one piece gives the reference text that every other cutting must
  // equal.
  const std::string whole = document({5});
  for (const std::vector<int>& cuts :
       std::vector<std::vector<int>>{{0, 5}, {1, 5}, {2, 2, 5}, {4, 5, 5}, {1, 2, 3, 4, 5}}) {
    EXPECT_EQ(document(cuts), whole);
  }
  EXPECT_EQ(document({0}), "{\n  \"items\": []\n}");
}

// A top-level array is a whole document, and an empty list gives [] with no newline.
TEST(JsonWriterTest, StringArrayAsTopLevelDocument) {
  JsonWriter w;
  ASSERT_TRUE(serialize_string_array(w, {"a.py", "b/c.py"}));
  EXPECT_EQ(w.finish(), "[\n  \"a.py\",\n  \"b/c.py\"\n]");
  JsonWriter empty;
  ASSERT_TRUE(serialize_string_array(empty, {}));
  EXPECT_EQ(empty.finish(), "[]");
}

// The documents are read by other tools: every byte a name or message can hold must come out
// as JSON that a strict reader accepts and decodes to the intended text.
TEST(JsonWriterTest, AnyBytesGiveJsonThatPythonDecodes) {
#ifdef _WIN32
  GTEST_SKIP() << "python3 is a host program: under Wine it runs detached from the test's pipes";
#endif
  // Every ASCII byte, including NUL and the other control bytes, goes into the string, so each one
  // must be escaped in a form Python accepts.
  std::string text;
  for (int byte = 0; byte < 0x80; ++byte) {
    text.push_back(static_cast<char>(byte));
  }
  text += "\xFF\xC3(\xC3\xA4\xE2\x80\xA8";
  JsonWriter w;
  w.begin_object();
  ASSERT_TRUE(serialize_field(w, "s", text));
  w.end_object();
  // The script decodes stdin strictly as UTF-8 before parsing, so an invalid byte left in the
  // output makes it raise instead of printing same.
  const std::string script =
      "import json, sys\n"
      "d = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "want = ''.join(map(chr, range(128))) + '\\ufffd\\ufffd(\\u00e4\\u2028'\n"
      "print('same' if d['s'] == want else repr(d['s']))\n";
  testing::RunOptions options;
  options.stdin_text = w.finish();
  const auto result = testing::run_process("/usr/bin/python3", {"-c", script}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "same\n");
}

// Members are set out of order, and the expected text sorts them by key bytes, so Zed comes before
// exclude. List elements keep their given order, b before a.
TEST(JsonValueTest, PrintsMembersInBytewiseKeyOrderAtEveryLevel) {
  JsonValue settings = JsonValue::object();
  settings.set("same_file", JsonValue::boolean(true))
      .set("min_lines", JsonValue::number(std::uint64_t{4}))
      .set("exclude", strings_to_json_value({}))
      .set("Zed", JsonValue::null())
      .set("hidden", JsonValue::boolean(false));
  JsonValue root = JsonValue::object();
  root.set("settings", std::move(settings))
      .set("baseline", JsonValue::null())
      .set("project_root", JsonValue::string("/p"))
      .set("list", strings_to_json_value({"b", "a"}))
      .set("pct", JsonValue::number(0.5));
  const auto text = render_json_value(root);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "baseline": null,
  "list": [
    "b",
    "a"
  ],
  "pct": 0.5,
  "project_root": "/p",
  "settings": {
    "Zed": null,
    "exclude": [],
    "hidden": false,
    "min_lines": 4,
    "same_file": true
  }
})");
}

}  // namespace
}  // namespace tawn::util
