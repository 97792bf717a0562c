/*
 * Tests the two input helpers. resolve_virtual_source turns a --stdin-path value plus text from
 * the run context into a VirtualSource under the project root, or into an AppError of kind
 * Configuration or Discovery. build_source_inputs merges that virtual source into the sorted list
 * of discovered disk paths. In the merged list only the virtual entry carries text; disk entries
 * carry none.
 */
#include "app/inputs.h"

#include <gtest/gtest.h>

#include "app/errors.h"
#include "support/expected_texts.h"

namespace tawn::app {
namespace {

// Builds a configuration rooted at /proj in which only the exclude list is set; every other
// setting keeps its default.
config::ResolvedConfiguration configuration_with_excludes(std::vector<std::string> exclude) {
  config::ResolvedConfiguration configuration;
  configuration.project_root = "/proj";
  configuration.settings.exclude = std::move(exclude);
  return configuration;
}

TEST(InputsTest, VirtualSourceTakenUnderTheProjectRoot) {
  const auto configuration = configuration_with_excludes({});
  // A relative value is joined onto the project root to form path, while display_path keeps the
  // root-relative spelling and the text passes through unchanged.
  auto relative = resolve_virtual_source(
      std::filesystem::path("pkg/mod.py"), std::string("x = 1\n"), configuration, "/proj");
  // Two levels are checked: the outer one is success, the inner one is that a virtual source was
  // produced, because the result wraps an optional.
  ASSERT_TRUE(relative);
  ASSERT_TRUE(relative->has_value());
  EXPECT_EQ((*relative)->path, "/proj/pkg/mod.py");
  EXPECT_EQ((*relative)->display_path, "pkg/mod.py");
  EXPECT_EQ((*relative)->text, "x = 1\n");

  // An absolute value inside the root is accepted and its display path is made relative to /proj;
  // empty text is valid text.
  auto absolute = resolve_virtual_source(
      std::filesystem::path("/proj/stub.pyi"), std::string(), configuration, "/proj");
  ASSERT_TRUE(absolute);
  EXPECT_EQ((*absolute)->display_path, "stub.pyi");

  // Trailing separators and "." do not change the file the path names.
  for (const char* value : {"pkg/mod.py/", "pkg/mod.py/."}) {
    SCOPED_TRACE(value);
    auto trailing = resolve_virtual_source(
        std::filesystem::path(value), std::string("x = 1\n"), configuration, "/proj");
    ASSERT_TRUE(trailing) << trailing.error().code.message;
    EXPECT_EQ((*trailing)->display_path, "pkg/mod.py");
  }

  // Neither a path nor text means success with no virtual source, which is the ordinary run
  // without --stdin-path.
  auto none = resolve_virtual_source(std::nullopt, std::nullopt, configuration, "/proj");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(InputsTest, VirtualSourceFailures) {
  // One directory pattern and one filename glob, so that both build/gen/a.py and api/x_pb2.py are
  // caught by excludes.
  const auto configuration = configuration_with_excludes({"build/", "*_pb2.py"});
  // A value is joined onto the root with the system's separator, doubled in the quoted form.
  const std::string join = std::filesystem::path::preferred_separator == '/' ? "/" : "\\\\";
  struct Case {
    std::optional<std::filesystem::path> path;
    std::optional<std::string> text;
    std::string message;
    AppErrorKind kind;
  };
  // The cases cover each of the two values missing without the other, paths that climb out of the
  // root or lie outside it, and names that do not end in a lowercase .py file name. They also
  // cover a trailing .. that makes the path non-canonical, and a match for each exclude pattern.
  const Case cases[] = {
      {std::nullopt,
       "x",
       "virtual stdin source requires --stdin-path",
       AppErrorKind::Configuration},
      {"a.py",
       std::nullopt,
       "--stdin-path requires virtual source text in RunContext",
       AppErrorKind::Configuration},
      {"../a.py",
       "x",
       "invalid --stdin-path ../a.py: path \"/proj" + join +
           "../a.py\" is not a canonical project-relative path",
       AppErrorKind::Configuration},
      {"/other/a.py",
       "x",
       "invalid --stdin-path /other/a.py: path \"/other/a.py\" is outside project root \"/proj\"",
       AppErrorKind::Configuration},
      {"a.PY", "x", testing::kStdinPathNotPython, AppErrorKind::Configuration},
      {"a.txt", "x", testing::kStdinPathNotPython, AppErrorKind::Configuration},
      {"pkg/.py", "x", testing::kStdinPathNotPython, AppErrorKind::Configuration},
      {"pkg.py/..",
       "x",
       "invalid --stdin-path pkg.py/..: path \"/proj" + join +
           "pkg.py/..\" is not a canonical project-relative path",
       AppErrorKind::Configuration},
      {"mod.py/x", "x", testing::kStdinPathNotPython, AppErrorKind::Configuration},
      {"build/gen/a.py",
       "x",
       "--stdin-path is excluded by Tawn configuration: build/gen/a.py",
       AppErrorKind::Configuration},
      {"api/x_pb2.py",
       "x",
       "--stdin-path is excluded by Tawn configuration: api/x_pb2.py",
       AppErrorKind::Configuration},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = resolve_virtual_source(c.path, c.text, configuration, "/proj");
    ASSERT_FALSE(result);
    // The whole AppError is compared: the message, the absence of a path, and the kind.
    EXPECT_EQ(result.error().code, (AppError{c.message, std::nullopt, c.kind}));
  }
}

TEST(InputsTest, ExcludeEvaluationFailureIsADiscoveryError) {
  // The pattern's range runs from z down to a, so it cannot be evaluated. That failure is reported
  // as a Discovery error rather than a Configuration error, and only the message prefix is fixed.
  const auto configuration = configuration_with_excludes({"[z-a]"});
  auto result = resolve_virtual_source(
      std::filesystem::path("a.py"), std::string("x"), configuration, "/proj");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code.kind, AppErrorKind::Discovery);
  // rfind from position 0 returns 0 only when the message starts with the prefix, so this is a
  // starts-with check.
  EXPECT_EQ(result.error().code.message.rfind("failed to evaluate --stdin-path excludes: ", 0), 0u)
      << result.error().code.message;
}

TEST(InputsTest, VirtualSourceReplacesEqualPathAtItsSortedPlace) {
  // The virtual path is spelled with "./" but names the same file as the disk entry
  // /proj/pkg/b.py. It replaces that entry at index 1 and keeps its own spelling and text.
  VirtualSource virtual_source{"/proj/./pkg/b.py", "pkg/b.py", "v = 1\n"};
  auto inputs =
      build_source_inputs({"/proj/a.py", "/proj/pkg/b.py", "/proj/pkg/c.py"}, virtual_source);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].path, "/proj/a.py");
  // Disk entries carry no text; only the virtual source does.
  EXPECT_FALSE(inputs[0].text.has_value());
  EXPECT_EQ(inputs[1].path, "/proj/./pkg/b.py");
  EXPECT_EQ(inputs[1].text, "v = 1\n");
  EXPECT_EQ(inputs[2].path, "/proj/pkg/c.py");
}

TEST(InputsTest, VirtualSourceWithoutDiskFileIsSortedInPathOrder) {
  // Path order compares components: "a/b.py" comes before "a.b.py".
  VirtualSource virtual_source{"/proj/a/b.py", "a/b.py", ""};
  // No disk entry names the same file, so the virtual source is inserted, growing the list from
  // two entries to three.
  auto inputs = build_source_inputs({"/proj/a.b.py", "/proj/z.py"}, virtual_source);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].path, "/proj/a/b.py");
  EXPECT_EQ(inputs[1].path, "/proj/a.b.py");
  EXPECT_EQ(inputs[2].path, "/proj/z.py");

  // Without a virtual source the discovered paths pass through unchanged, none of them with text.
  auto plain = build_source_inputs({"/proj/a.b.py", "/proj/z.py"}, std::nullopt);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_FALSE(plain[1].text.has_value());
}

}  // namespace
}  // namespace tawn::app
