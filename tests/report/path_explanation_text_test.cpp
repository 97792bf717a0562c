/*
 * Checks the seven-line text rendering of a path explanation: a heading, then one "Name: value"
 * line per field. Enum values appear in kebab case, and reasons are joined by a comma and a space.
 */
#include "report/path_explanation_text.h"

#include <gtest/gtest.h>

namespace tawn::report {
namespace {

using engine::PathExplanation;
using R = engine::ExplainReason;
constexpr auto kFile = engine::EntryKind::File;
constexpr auto kDir = engine::EntryKind::Directory;
constexpr auto kIn = engine::PathDecision::Include;
constexpr auto kOut = engine::PathDecision::Exclude;

TEST(RenderPathExplanationText, SevenLines) {
  // Quotes and a backslash in the path appear unescaped here, unlike in the JSON rendering.
  const PathExplanation included{"pkg/a \"b\"\\.py", kFile, false, true, kIn, {R::ExplicitFile}};
  EXPECT_EQ(render_path_explanation_text(included),
            "Path explanation\n"
            "Path: pkg/a \"b\"\\.py\n"
            "Kind: file\n"
            "Symlink: false\n"
            "Explicit: true\n"
            "Decision: include\n"
            "Reasons: explicit-file\n");
  // The second case flips every field and carries two reasons, so the other value of each line is
  // covered.
  const PathExplanation excluded{
      "lnk", kDir, true, false, kOut, {R::TawnExclude, R::UnsupportedSourceType}};
  EXPECT_EQ(render_path_explanation_text(excluded),
            "Path explanation\n"
            "Path: lnk\n"
            "Kind: directory\n"
            "Symlink: true\n"
            "Explicit: false\n"
            "Decision: exclude\n"
            "Reasons: tawn-exclude, unsupported-source-type\n");
}

}  // namespace
}  // namespace tawn::report
