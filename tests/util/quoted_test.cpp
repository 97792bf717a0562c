#include "util/quoted.h"

#include <gtest/gtest.h>

namespace tawn::util {
namespace {

TEST(QuotedTest, EscapesWhatCannotBePrinted) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "src/a.py", "\"src/a.py\""},
      {"empty", "", "\"\""},
      {"backslash and quote", "a\\b\"c", "\"a\\\\b\\\"c\""},
      {"named controls", std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"other control", "\x01", "\"\\u{1}\""},
      {"accented letter stays", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"combining mark", "e\xCC\x81", "\"e\\u{301}\""},
      {"no-break space", "\xC2\xA0", "\"\\u{a0}\""},
      {"invalid byte", "a\xFF", "\"a\\xFF\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_form(c.input), c.expected);
  }
}

TEST(QuotedTest, EscapeControlsWritesOnlyControlsAsEscapes) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // A C1 control is matched only in its two-byte UTF-8 form, so a bare 0x9B stays as an invalid
  // byte, and a lead byte with no continuation stays while the control after it is escaped.
  const Case cases[] = {
      {"plain", "src/a.py", "src/a.py"},
      {"empty", "", ""},
      {"backslash and quote stay", "a\\b\"c", "a\\b\"c"},
      {"named controls", std::string("\t\r\n\0", 4), "\\t\\r\\n\\0"},
      {"escape and bell", "e\x1b]0;T\x07.py", "e\\u{1b}]0;T\\u{7}.py"},
      {"last C0 control", "\x1f", "\\u{1f}"},
      {"space stays", " ", " "},
      {"delete", "\x7f", "\\u{7f}"},
      {"first C1 control", "\xC2\x80", "\\u{80}"},
      {"CSI",
       "\xC2\x9B"
       "2J",
       "\\u{9b}2J"},
      {"last C1 control", "\xC2\x9F", "\\u{9f}"},
      {"no-break space stays", "\xC2\xA0", "\xC2\xA0"},
      {"combining mark stays", "e\xCC\x81", "e\xCC\x81"},
      {"format character stays", "\xE2\x80\x8B", "\xE2\x80\x8B"},
      {"invalid bytes stay", "a\xFF\x9B", "a\xFF\x9B"},
      {"lead byte without its continuation", "\xC2\x1b", "\xC2\\u{1b}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_controls(c.input), c.expected);
  }
}

TEST(QuotedTest, EscapeControlsCanKeepLineFeeds) {
  // Keep leaves only the line feed raw: the carriage return of a CRLF pair is still escaped.
  EXPECT_EQ(escape_controls("a\nb\r\n\x1b", LineFeeds::Keep), "a\nb\\r\n\\u{1b}");
  EXPECT_EQ(escape_controls("a\nb", LineFeeds::Escape), "a\\nb");
}

}  // namespace
}  // namespace tawn::util
