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

}  // namespace
}  // namespace tawn::util
