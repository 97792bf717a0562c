/*
 * Checks that a prepared file keeps its source line count after drop_source empties the source
 * text.
 */
#include "engine/prepared_file.h"

#include <string>

#include <gtest/gtest.h>

namespace tawn::engine {
namespace {

TEST(PreparedFileTest, SourceLineCountSurvivesDroppingTheSource) {
  struct Case {
    const char* source;
    std::uint64_t lines;
  };
  // A trailing newline ends the last line rather than starting a new one, so "a\n" counts 1 and
  // "\n\n" counts 2, and "\r\n" counts as one break.
  const Case cases[] = {{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n\n", 2}, {"a\r\nb\r\n", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    PreparedFile file;
    file.source = c.source;
    EXPECT_EQ(file.source_line_count(), c.lines);
    file.drop_source();
    EXPECT_TRUE(file.source.empty());
    EXPECT_EQ(file.source_line_count(), c.lines);
  }
}

}  // namespace
}  // namespace tawn::engine
