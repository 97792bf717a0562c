/*
 * Checks the JSON rendering of one path explanation. The renderer returns a result that can fail,
 * so each test asserts it before dereferencing. Its text is then compared, whole or in part,
 * against hand-written documents that use two-space indentation, kebab-case enum names and one
 * trailing newline.
 */
#include "report/path_explanation_json.h"

#include <gtest/gtest.h>

namespace tawn::report {
namespace {

using engine::ExplainReason;
using engine::PathExplanation;

TEST(PathExplanationJson, WholeDocumentEndsWithOneNewline) {
  // The path holds a backslash and two double quotes, so the expected JSON shows them escaped. The
  // fields follow in the order path, kind, symlink, explicit, decision, reasons.
  const PathExplanation explanation{
      "dir\\x \"q\".py",
      engine::EntryKind::File,
      true,
      false,
      engine::PathDecision::Exclude,
      {ExplainReason::TawnExclude, ExplainReason::UnsupportedSourceType}};
  auto json = render_path_explanation_json(explanation);
  ASSERT_TRUE(json);
  // The exact comparison pins the key order and the tool version string. It also pins that the
  // closing brace is followed by exactly one newline.
  EXPECT_EQ(*json,
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"tool_version\": \"2.2.0-rc.1\",\n"
            "  \"path\": \"dir\\\\x \\\"q\\\".py\",\n"
            "  \"kind\": \"file\",\n"
            "  \"symlink\": true,\n"
            "  \"explicit\": false,\n"
            "  \"decision\": \"exclude\",\n"
            "  \"reasons\": [\n"
            "    \"tawn-exclude\",\n"
            "    \"unsupported-source-type\"\n"
            "  ]\n"
            "}\n");
}

TEST(PathExplanationJson, IncludedDirectory) {
  const PathExplanation explanation{"src",
                                    engine::EntryKind::Directory,
                                    false,
                                    true,
                                    engine::PathDecision::Include,
                                    {ExplainReason::ExplicitDirectory}};
  auto json = render_path_explanation_json(explanation);
  ASSERT_TRUE(json);
  // Only the tail is matched, leaving the path and version lines free. A one-element reasons array
  // still spans three lines.
  EXPECT_NE(json->find("  \"kind\": \"directory\",\n  \"symlink\": false,\n"
                       "  \"explicit\": true,\n  \"decision\": \"include\",\n"
                       "  \"reasons\": [\n    \"explicit-directory\"\n  ]\n}\n"),
            std::string::npos)
      << *json;
}

}  // namespace
}  // namespace tawn::report
