/*
 * Tests turning an absolute path into a path relative to a project root, and the text form such a
 * path must have. The first test gives each path and root to make_project_relative_path and checks
 * either the slash-separated result or the error code and the exact message from
 * format_project_path_error. Cases that depend on how the platform names and separates paths are
 * added per platform. The second test checks is_serialized_project_path alone against a table of
 * strings.
 */
#include "engine/project_path.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::engine {
namespace {

// Each case either expects a relative path or expects a failure with a given code and message, so
// both the success and error paths of one call are covered by a single table.
TEST(ProjectPathTest, ComputesOrRejects) {
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::filesystem::path root;
    std::string expected;  // the result, or the whole message when `code` is set
    // Selects which branch of the check loop runs; when false, `expected` is the relative path and
    // `code` is ignored.
    bool fails;
    // Read only when `fails` is set; success cases leave it value-initialized.
    ProjectPathError code;
  };
  // The cases cover several rules. Separators and "." are collapsed, but ".." is refused instead
  // of resolved. "/r/projects" is not under "/r/proj", because the match is by whole components.
  // The root itself yields an empty relative path, which is then refused as serialized text. A
  // first segment like "c:" is refused too, and quotes and control characters in messages are
  // escaped.
  std::vector<Case> cases = {
      {"nested", "/r/proj/pkg/mod.py", "/r/proj", "pkg/mod.py", false, {}},
      {"direct child", "/r/proj/mod.py", "/r/proj", "mod.py", false, {}},
      {"redundant separators and dots",
       "/r//proj/./pkg//mod.py",
       "/r/proj/",
       "pkg/mod.py",
       false,
       {}},
      {"root itself",
       "/r/proj",
       "/r/proj",
       "invalid serialized project-relative path \"\"",
       true,
       ProjectPathError::InvalidSerializedPath},
      {"sibling directory",
       "/r/other/x.py",
       "/r/proj",
       "path \"/r/other/x.py\" is outside project root \"/r/proj\"",
       true,
       ProjectPathError::OutsideProjectRoot},
      {"text prefix is not a component prefix",
       "/r/projects/x.py",
       "/r/proj",
       "path \"/r/projects/x.py\" is outside project root \"/r/proj\"",
       true,
       ProjectPathError::OutsideProjectRoot},
      {"relative path under absolute root",
       "proj/x.py",
       "/r/proj",
       "path \"proj/x.py\" is outside project root \"/r/proj\"",
       true,
       ProjectPathError::OutsideProjectRoot},
      {"parent component is not resolved",
       "/r/proj/../x.py",
       "/r/proj",
       "path \"/r/proj/../x.py\" is not a canonical project-relative path",
       true,
       ProjectPathError::NotCanonical},
      {"drive-like first segment",
       "/r/proj/c:/x.py",
       "/r/proj",
       "invalid serialized project-relative path \"c:/x.py\"",
       true,
       ProjectPathError::InvalidSerializedPath},
      {"quotes and controls are escaped",
       "/r/q\"\t/x.py",
       "/r/proj",
       "path \"/r/q\\\"\\t/x.py\" is outside project root \"/r/proj\"",
       true,
       ProjectPathError::OutsideProjectRoot},
  };
#ifndef _WIN32
  // Names of bytes that are not UTF-8, and a backslash that is part of a name.
  cases.insert(cases.end(),
               {{"first failing component decides",
                 "/r/proj/\xff/../x.py",
                 "/r/proj",
                 "path \"/r/proj/\\xFF/../x.py\" is not valid UTF-8",
                 true,
                 ProjectPathError::NotUtf8},
                {"not UTF-8",
                 "/r/proj/bad\xc3.py",
                 "/r/proj",
                 "path \"/r/proj/bad\\xC3.py\" is not valid UTF-8",
                 true,
                 ProjectPathError::NotUtf8},
                {"backslash in a name",
                 "/r/proj/a\\b.py",
                 "/r/proj",
                 "invalid serialized project-relative path \"a\\\\b.py\"",
                 true,
                 ProjectPathError::InvalidSerializedPath}});
#else
  // A Windows name is not UTF-8 when it holds an unpaired surrogate, shown as U+FFFD; a
  // backslash separates, drives are roots, and the quoted form doubles each backslash.
  cases.insert(
      cases.end(),
      {{"first failing component decides",
        L"/r/proj/\xD800/../x.py",
        "/r/proj",
        "path \"/r/proj/\uFFFD/../x.py\" is not valid UTF-8",
        true,
        ProjectPathError::NotUtf8},
       {"not UTF-8",
        L"/r/proj/bad\xDC00.py",
        "/r/proj",
        "path \"/r/proj/bad\uFFFD.py\" is not valid UTF-8",
        true,
        ProjectPathError::NotUtf8},
       {"paired surrogates are one character",
        L"/r/proj/\xD83D\xDE00.py",
        "/r/proj",
        "\U0001F600.py",
        false,
        {}},
       {"backslash separates", "C:\\r\\proj\\pkg\\mod.py", "C:\\r\\proj", "pkg/mod.py", false, {}},
       {"mixed separators", "C:/r/proj\\pkg/mod.py", "C:\\r\\proj", "pkg/mod.py", false, {}},
       {"another drive",
        "D:\\r\\proj\\x.py",
        "C:\\r\\proj",
        "path \"D:\\\\r\\\\proj\\\\x.py\" is outside project root \"C:\\\\r\\\\proj\"",
        true,
        ProjectPathError::OutsideProjectRoot}});
#endif
  // SCOPED_TRACE tags every failure in this iteration with the case name, since all cases share
  // one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result holds either the relative path or an error carrying a code and a message.
    const auto result = make_project_relative_path(c.path, c.root);
    if (!c.fails) {
      // On an unexpected failure the assertion prints the error's message before leaving the test.
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, c.expected);
      continue;
    }
    // The streamed value is evaluated only when the assertion fails, that is when the result does
    // hold a path, so it prints the path that was wrongly accepted.
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(result.error().code, c.code);
    // The whole formatted message is compared, so the quoting and escaping of both paths must
    // match character for character.
    EXPECT_EQ(format_project_path_error(result.error()), c.expected);
  }
}

// Checks the text rules on their own, with no filesystem path involved.
TEST(ProjectPathTest, SerializedForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Valid text is one or more names joined by single slashes. An empty string, a leading or
  // trailing slash, an empty, "." or ".." segment, a backslash, or a drive-like first segment such
  // as "Z:" makes it invalid. A colon inside a name, as in "ab:c", is allowed.
  const Case cases[] = {
      {"a", true},
      {"a/b.py", true},
      {"ab:c", true},
      {"", false},
      {"/a", false},
      {"a/", false},
      {"a//b", false},
      {"./a", false},
      {"a/../b", false},
      {"a\\b", false},
      {"Z:/a", false},
      {"..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_serialized_project_path(c.text), c.valid);
  }
  // Built with an explicit length of 3 so the embedded NUL byte reaches the function; a plain
  // literal would stop at "a".
  EXPECT_FALSE(is_serialized_project_path(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace tawn::engine
