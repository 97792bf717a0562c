/*
 * Checks how an application error becomes JSON. render_error_json yields a whole document for one
 * error, while serialize_list_field with serialize_app_error writes a list of errors into a writer
 * that is already open. The expected texts come from testing::json_error_document, which is given
 * the kind name, then the message and path already written as JSON strings.
 */
#include "report/json_error.h"

#include <gtest/gtest.h>

#include "support/expected_texts.h"

namespace tawn::report {
namespace {

TEST(JsonErrorTest, DocumentWithAndWithoutPath) {
  struct Case {
    const char* name;
    AppError error;
    std::string expected;
  };
  // The path member is written only when the error has a path. Backslashes, quotes and tabs come
  // out as JSON escapes, so the path pkg\a.py is written as "pkg\\a.py".
  const Case cases[] = {
      {"with a path",
       {"failed to read source file: denied", "pkg\\a.py", AppErrorKind::Read},
       testing::json_error_document(
           "read", R"("failed to read source file: denied")", R"("pkg\\a.py")")},
      {"without a path: two members",
       {"--color is only valid with text output", std::nullopt, AppErrorKind::Configuration},
       testing::json_error_document("configuration",
                                    R"("--color is only valid with text output")")},
      {"output kind, quoted path in the message",
       {"failed to render \"x\"\t", std::nullopt, AppErrorKind::Output},
       testing::json_error_document("output", R"("failed to render \"x\"\t")")},
      {"internal kind",
       {"boom", std::nullopt, AppErrorKind::Internal},
       testing::json_error_document("internal", R"("boom")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = render_error_json(c.error);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(JsonErrorTest, ErrorsArrayKeepsOrderAndKinds) {
  const std::vector<AppError> errors = {
      {"a", "x.py", AppErrorKind::Parse},
      {"b", std::nullopt, AppErrorKind::Normalization},
      {"c", "y.py", AppErrorKind::Baseline},
  };
  util::JsonWriter writer;
  writer.begin_object();
  // Errors keep their input order. Each one is an object with the members kind, message and path
  // in that order, and the second error has no path member at all.
  ASSERT_TRUE(serialize_list_field(writer, "errors", errors, serialize_app_error));
  writer.end_object();
  EXPECT_EQ(writer.finish(), R"({
  "errors": [
    {
      "kind": "parse",
      "message": "a",
      "path": "x.py"
    },
    {
      "kind": "normalization",
      "message": "b"
    },
    {
      "kind": "baseline",
      "message": "c",
      "path": "y.py"
    }
  ]
})");
}

}  // namespace
}  // namespace tawn::report
