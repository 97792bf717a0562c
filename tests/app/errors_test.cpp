/*
 * Tests for the application error helpers: the map_* wrappers that prefix an inner message and set
 * an AppErrorKind, the baseline wrappers and attach_display_path that add a project-relative path,
 * render_app_error in its text and JSON forms, the escaping error_line applies, and the output
 * format a Cli selects.
 */
#include "app/errors.h"

#include <gtest/gtest.h>

#include "support/expected_texts.h"

namespace tawn::app {
namespace {

// Each wrapper only adds its fixed prefix and kind, and none sets a path. The kind does not follow
// the verb: capabilities rendering is Internal, while the other render wrappers are Output.
TEST(ErrorsTest, WrappersWithoutPathPrefixAndKind) {
  struct Case {
    AppError (*wrap)(std::string_view);
    const char* prefix;
    AppErrorKind kind;
  };
  const Case cases[] = {
      {map_discovery_error, "failed to discover Python files: ", AppErrorKind::Discovery},
      {map_corpus_error, "failed to build source corpus: ", AppErrorKind::Internal},
      {map_audit_error, "failed to audit suppressions: ", AppErrorKind::Internal},
      {map_report_build_error, "failed to build report: ", AppErrorKind::Internal},
      {map_json_report_render_error, "failed to render JSON report: ", AppErrorKind::Output},
      {map_summary_render_error, "failed to render summary JSON: ", AppErrorKind::Output},
      {map_sarif_render_error, "failed to render SARIF report: ", AppErrorKind::Output},
      {map_config_render_error, "failed to render configuration JSON: ", AppErrorKind::Output},
      {map_file_list_render_error,
       "failed to render discovered file list JSON: ",
       AppErrorKind::Output},
      {map_status_render_error, "failed to render suppression status JSON: ", AppErrorKind::Output},
      {map_baseline_status_render_error,
       "failed to render baseline status JSON: ",
       AppErrorKind::Output},
      {map_baseline_build_error, "failed to build baseline: ", AppErrorKind::Baseline},
      {map_config_load_error, "failed to load configuration: ", AppErrorKind::Configuration},
      {map_detect_error, "failed to detect duplicates: ", AppErrorKind::Internal},
      {map_capabilities_render_error,
       "failed to render capabilities JSON: ",
       AppErrorKind::Internal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const AppError error = c.wrap("inner text");
    EXPECT_EQ(error.message, std::string(c.prefix) + "inner text");
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_FALSE(error.path.has_value());
  }
}

TEST(ErrorsTest, BaselineWrappersAttachProjectRelativePathOnlyUnderRoot) {
  using Wrap =
      AppError (*)(std::string_view, const std::filesystem::path&, const std::filesystem::path&);
  struct Case {
    Wrap wrap;
    const char* prefix;
  };
  const Case cases[] = {
      {map_baseline_write_error, "failed to write baseline: "},
      {map_baseline_load_error, "failed to load baseline: "},
      {map_baseline_compare_error, "failed to compare baseline: "},
      {map_baseline_serialize_error, "failed to serialize baseline before pruning: "},
      {map_pruned_baseline_serialize_error, "failed to serialize pruned baseline: "},
      {map_baseline_prune_error, "failed to prune baseline: "},
      {map_baseline_apply_error, "failed to apply baseline: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    // The '.' component is dropped before the path is made relative to the root. A file outside
    // the root, or one that climbs out of it through '..', gets no path at all.
    const AppError inside = c.wrap("bad", "/proj/ci/./base.json", "/proj");
    EXPECT_EQ(inside.message, std::string(c.prefix) + "bad");
    EXPECT_EQ(inside.kind, AppErrorKind::Baseline);
    EXPECT_EQ(inside.path, "ci/base.json");
    EXPECT_FALSE(c.wrap("bad", "/elsewhere/base.json", "/proj").path.has_value());
    EXPECT_FALSE(c.wrap("bad", "/proj/../base.json", "/proj").path.has_value());
  }
}

// The path is replaced only by a relative form that names something under the root. The root
// itself has no such form, so 'kept' stays.
TEST(ErrorsTest, AttachDisplayPathKeepsEarlierPathWhenNoRelativeForm) {
  AppError error{"m", "kept", AppErrorKind::Read};
  EXPECT_EQ(attach_display_path(error, "/other/x.py", "/proj").path, "kept");
  EXPECT_EQ(attach_display_path(error, "/proj/a/x.py", "/proj").path, "a/x.py");
  EXPECT_EQ(attach_display_path(error, "/proj", "/proj").path, "kept");
}

// Text, Markdown and SARIF all write one error line to stderr. JSON writes a document to stdout
// and nothing to stderr, and both paths exit with code 2.
TEST(ErrorsTest, RenderAppErrorByFormat) {
  const AppError error{"failed to read a.py: denied", "a.py", AppErrorKind::Read};
  for (auto format : {OutputFormat::Text, OutputFormat::Markdown, OutputFormat::Sarif}) {
    const RunOutput out = render_app_error(error, format);
    EXPECT_EQ(out.stdout_text, "");
    EXPECT_EQ(out.stderr_text, "error: failed to read a.py: denied\n");
    EXPECT_EQ(out.exit_code, 2);
  }
  const RunOutput json = render_app_error(error, OutputFormat::Json);
  EXPECT_EQ(json.stdout_text,
            testing::json_error_document("read", R"("failed to read a.py: denied")", R"("a.py")"));
  EXPECT_EQ(json.stderr_text, "");
  EXPECT_EQ(json.exit_code, 2);
}

TEST(ErrorsTest, ErrorLineEscapesControlsAndKeepsOnlyAReadersOwnLines) {
  struct Case {
    const char* name;
    AppError error;
    std::string expected;
  };
  const Case cases[] = {
      {"name with controls",
       map_discovery_error("failed to read /p/e\x1b]0;T\x07\n\r.py: denied"),
       "error: failed to discover Python files: failed to read "
       "/p/e\\u{1b}]0;T\\u{7}\\n\\r.py: denied\n"},
      {"C1 control and a byte that is not UTF-8",
       make_app_error(AppErrorKind::Read, "failed to read \xC2\x9B\xFF.py"),
       "error: failed to read \\u{9b}\xEF\xBF\xBD.py\n"},
      {"reader excerpt keeps its lines",
       map_config_load_error("TOML parse error at line 1, column 1\n  |\n1 | \x1b\r\n  | ^\nbad"),
       "error: failed to load configuration: TOML parse error at line 1, column 1\n  |\n"
       "1 | \\u{1b}\\r\n  | ^\nbad\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_line(c.error), c.expected);
    // Text rendering writes the same line that error_line returns.
    EXPECT_EQ(render_app_error(c.error, OutputFormat::Text).stderr_text, c.expected);
  }
  // JSON keeps its own escaping of the raw message.
  const AppError raw = make_app_error(AppErrorKind::Read, "a\x1b\nb");
  EXPECT_EQ(render_app_error(raw, OutputFormat::Json).stdout_text,
            testing::json_error_document("read", R"("a\u001b\nb")"));
}

// --json overrides an explicit --format, and with neither given the format is text.
TEST(ErrorsTest, EffectiveOutputFormat) {
  Cli cli;
  EXPECT_EQ(effective_output_format(cli), OutputFormat::Text);
  cli.format = OutputFormat::Sarif;
  EXPECT_EQ(effective_output_format(cli), OutputFormat::Sarif);
  cli.json = true;
  EXPECT_EQ(effective_output_format(cli), OutputFormat::Json);
}

}  // namespace
}  // namespace tawn::app
