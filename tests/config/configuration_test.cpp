/*
 * Tests how the configuration is resolved: the upward search for a pyproject.toml holding a
 * [tool.tawn] table, the project root and source that result, the explicit --config,
 * --project-root and --no-config lookups, and the error code and message of each failure. The
 * upward search is lexical: it keeps symbolic links and "." as written and climbs past ".." by
 * text, while explicit paths are made canonical. Command-line overrides are layered over file
 * settings, and a relative baseline path is joined onto the project root. The tests build small
 * trees in a temporary directory. One changes the working directory, and one denies read access as
 * an unprivileged user or by locking the file.
 */
#include "config/configuration.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/as_other_user.h"
#endif
#include "platform/os_error.h"
#include "support/temp_tree.h"
#include "util/path_components.h"
#include "util/quoted.h"

namespace tawn::config {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

#ifdef _WIN32
// A read that meets a directory fails as an operation a directory does not support.
const std::string kIsADirectory = platform::os_error_text(platform::OsError{336});
#else
// The error text followed by the raw errno in parentheses.
const std::string kIsADirectory = "Is a directory (os error 21)";
#endif

// Reorders the arguments so that most tests pass only a search path; the default lookup searches
// upward and the default overrides change nothing.
ConfigResult<ResolvedConfiguration> resolve(const fs::path& search,
                                            ConfigLookup lookup = {},
                                            DetectionOverrides overrides = {}) {
  return resolve_configuration(search, overrides, lookup);
}

TEST(Configuration, UpwardSearch) {
  TempTree tree;
  tree.mkdir("plain/deep");
  // A pyproject.toml without a [tool.tawn] table, like the one in proj/sub, is passed over by the
  // search.
  tree.write("proj/pyproject.toml", "[tool.tawn]\n");
  tree.write("proj/sub/pyproject.toml", "[project]\nname = 'x'\n");
  tree.write("proj/sub/mod.py", "");
  tree.write("set/pyproject.toml", "[tool.tawn]\nmin-lines = 9\nhidden = true\n");
  tree.mkdir("set/a/b");
  // down/sub holds a file that a search starting at "down/sub/.." must not read. up/mid/sub holds
  // one whose value 3 must lose to up's 7.
  tree.write("down/sub/pyproject.toml", "[tool.tawn]\nmin-lines = 9\n");
  tree.write("up/pyproject.toml", "[tool.tawn]\nmin-lines = 7\n");
  tree.write("up/mid/sub/pyproject.toml", "[tool.tawn]\nmin-lines = 3\n");

  struct Case {
    const char* name;
    const char* search;
    const char* root;
    // Checked through its first character, since every string here is a literal.
    const char* source;  // empty: none
    std::uint32_t min_lines;
  };
  const Case cases[] = {
      {"nothing above", "plain/deep", "plain/deep", "", 4},
      {"table-less file is skipped", "proj/sub", "proj", "proj/pyproject.toml", 4},
      {"a file starts in its directory", "proj/sub/mod.py", "proj", "proj/pyproject.toml", 4},
      {"two levels up", "set/a/b", "set", "set/pyproject.toml", 9},
      {"'..' start: the child is not searched", "down/sub/..", "down/sub/..", "", 4},
      {"'..' twice", "down/sub/../sub/..", "down/sub/../sub/..", "", 4},
      {"'..' start: its parent is next", "up/mid/sub/..", "up", "up/pyproject.toml", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve(tree.path(c.search));
    ASSERT_TRUE(r) << r.error().message;
#ifdef _WIN32
    // Written with the system's own separator, the search climbs the same way.
    auto native = resolve(tree.root() / fs::path(c.search).make_preferred());
    ASSERT_TRUE(native) << native.error().message;
    EXPECT_TRUE(util::paths_equal(native->project_root, r->project_root))
        << util::path_text(native->project_root);
    EXPECT_EQ(native->config_source.has_value(), r->config_source.has_value());
    EXPECT_EQ(native->settings.min_lines, c.min_lines);
#endif
    // An exact comparison, so a root that keeps ".." must match the text of the search path.
    EXPECT_EQ(r->project_root, tree.path(c.root));
    EXPECT_EQ(r->config_source.has_value(), *c.source != '\0');
    if (r->config_source) {
      EXPECT_EQ(*r->config_source, tree.path(c.source));
    }
    EXPECT_EQ(r->settings.min_lines, c.min_lines);
  }
}

TEST(Configuration, DiscoveredPathsStayLexical) {
#ifdef _WIN32
  // A skipped test never reaches the link creation below.
  GTEST_SKIP() << "Wine cannot create symbolic links";
#endif
  TempTree tree;
  tree.write("real/pyproject.toml", "[tool.tawn]\n");
  tree.symlink("real", "link");
  auto r = resolve(tree.path("link"));
  ASSERT_TRUE(r) << r.error().message;
  // Found by the search, the root and source keep the link's name rather than the target's.
  EXPECT_EQ(r->project_root.native(), tree.path("link").native());
  EXPECT_EQ(r->config_source->native(), tree.path("link/pyproject.toml").native());

  // --config and --project-root are canonical.
  auto explicit_config = resolve(tree.root(), {tree.path("link/pyproject.toml"), {}, false});
  ASSERT_TRUE(explicit_config) << explicit_config.error().message;
  EXPECT_EQ(explicit_config->project_root.native(), tree.path("real").native());
  EXPECT_EQ(explicit_config->config_source->native(), tree.path("real/pyproject.toml").native());
  // An explicit root is canonical too: "link/." becomes the real directory, whose file is then
  // read.
  auto explicit_root = resolve(tree.root(), {{}, tree.path("link/."), false});
  ASSERT_TRUE(explicit_root) << explicit_root.error().message;
  EXPECT_EQ(explicit_root->project_root.native(), tree.path("real").native());
  EXPECT_EQ(explicit_root->config_source->native(), tree.path("real/pyproject.toml").native());
}

TEST(Configuration, DotSearchPathKeepsItsText) {
  TempTree tree;
  tree.write("pyproject.toml", "[tool.tawn]\n");
  const fs::path before = fs::current_path();
  fs::current_path(tree.root());
  auto r = resolve(".");
  // Restored before the assertions so that a failing check cannot leave the working directory
  // changed for later tests.
  fs::current_path(before);
  ASSERT_TRUE(r) << r.error().message;
  // The search path "." is joined onto the absolute root as written, so the "." stays in the
  // source path.
  EXPECT_EQ(r->config_source->native(), (tree.root() / "." / "pyproject.toml").native());
}

TEST(Configuration, ExplicitLookups) {
  TempTree tree;
  tree.write("p/pyproject.toml", "[project]\nname = 'x'\n");
  tree.write("p/sub/pyproject.toml", "[tool.tawn]\n");
  tree.write("p/Pyproject.toml", "[tool.tawn]\n");
  tree.write("q/pyproject.toml", "[tool.tawn]\nmin-lines = 7\n");
  tree.mkdir("q/root");
  tree.mkdir("q/dir/pyproject.toml");

  // --config without a table: accepted, defaults, that file as source.
  auto no_table = resolve(tree.root(), {tree.path("p/pyproject.toml"), {}, false});
  ASSERT_TRUE(no_table) << no_table.error().message;
  EXPECT_EQ(no_table->project_root, tree.path("p"));
  EXPECT_EQ(no_table->config_source, tree.path("p/pyproject.toml"));

  // Same directory as the explicit root: accepted.
  auto same = resolve(tree.root(), {tree.path("p/pyproject.toml"), tree.path("p"), false});
  ASSERT_TRUE(same) << same.error().message;

  // --project-root alone reads only the root's own file, never its parent's.
  auto root_only = resolve(tree.root(), {{}, tree.path("q/root"), false});
  ASSERT_TRUE(root_only) << root_only.error().message;
  EXPECT_EQ(root_only->project_root, tree.path("q/root"));
  EXPECT_FALSE(root_only->config_source);
  EXPECT_EQ(root_only->settings.min_lines, 4u);

  // --no-config ignores every file.
  auto disabled = resolve(tree.path("q"), {{}, {}, true});
  ASSERT_TRUE(disabled);
  EXPECT_EQ(disabled->project_root, tree.path("q"));
  EXPECT_FALSE(disabled->config_source);
  EXPECT_EQ(disabled->settings.min_lines, 4u);
}

TEST(Configuration, Errors) {
  TempTree tree;
  tree.write("p/pyproject.toml", "[tool.tawn]\n");
  tree.write("p/sub/pyproject.toml", "[tool.tawn]\n");
  tree.write("p/Pyproject.toml", "[tool.tawn]\n");
  tree.write("p/file.txt", "");
  tree.mkdir("p/dir/pyproject.toml");
  tree.write("bad/pyproject.toml", std::string("[tool.tawn]\nbaseline = 'caf\xe9'\n"));
  tree.mkdir("bad/below");
  tree.mkdir("dirfile/pyproject.toml");
  tree.mkdir("dirfile/below");
  tree.write("zero/pyproject.toml", "[tool.tawn]\nmin-lines = 0\n");
  tree.write("broken/pyproject.toml", "[tool.tawn]\nhidden = 1\n");
  const auto q = [&](const char* relative) { return util::quoted_path(tree.path(relative)); };

  struct Case {
    const char* name;
    fs::path search;
    ConfigLookup lookup;
    ConfigError code;
    std::string message;
  };
  // The first case also names a missing search path, so the clash of --config and --no-config is
  // checked before anything touches the filesystem.
  const Case cases[] = {
      {"config with no-config",
       tree.path("missing"),
       {tree.path("p/pyproject.toml"), {}, true},
       ConfigError::ConfigAndNoConfig,
       "explicit configuration and no-config mode cannot be combined"},
      {"missing search path",
       tree.path("missing"),
       {tree.path("p/pyproject.toml"), {}, false},
       ConfigError::SearchPathMissing,
       "configuration search path does not exist: " + q("missing")},
      {"root checked even without configuration",
       tree.root(),
       {{}, tree.path("nope"), true},
       ConfigError::RootMissing,
       "project root does not exist: " + q("nope")},
      {"root is a file",
       tree.root(),
       {{}, tree.path("p/file.txt"), false},
       ConfigError::RootNotDirectory,
       "project root is not a directory: " + q("p/file.txt")},
      {"config missing",
       tree.root(),
       {tree.path("p/none/pyproject.toml"), {}, false},
       ConfigError::ConfigMissing,
       "configuration file does not exist: " + q("p/none/pyproject.toml")},
      {"config is a directory",
       tree.root(),
       {tree.path("p/dir/pyproject.toml"), {}, false},
       ConfigError::ConfigNotFile,
       "configuration path is not a regular file: " + q("p/dir/pyproject.toml")},
      {"config name differs in case",
       tree.root(),
       {tree.path("p/Pyproject.toml"), {}, false},
       ConfigError::ConfigMisnamed,
       "configuration file must be named pyproject.toml: " + q("p/Pyproject.toml")},
      {"config one level below the root",
       tree.root(),
       {tree.path("p/sub/pyproject.toml"), tree.path("p"), false},
       ConfigError::ConfigOutsideRoot,
       "configuration " + q("p/sub/pyproject.toml") + " is outside explicit project root " +
           q("p")},
      {"not UTF-8 ends the search",
       tree.path("bad/below"),
       {},
       ConfigError::ReadFailed,
       "failed to read configuration " + q("bad/pyproject.toml") +
           ": stream did not contain valid UTF-8"},
      {"a directory named pyproject.toml ends the search",
       tree.path("dirfile/below"),
       {},
       ConfigError::ReadFailed,
       "failed to read configuration " + q("dirfile/pyproject.toml") + ": " + kIsADirectory},
      {"zero min-lines",
       tree.path("zero"),
       {},
       ConfigError::MinLinesZero,
       "min-lines must be at least 1"},
      {"parse failure names the file",
       tree.path("broken"),
       {},
       ConfigError::ParseFailed,
       "failed to parse configuration " + q("broken/pyproject.toml") +
           ": TOML parse error at line 2, column 10\n  |\n2 | hidden = 1\n  |          ^\n"
           "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = resolve(c.search, c.lookup);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(format_config_error(r.error()), c.message);
  }
}

#ifndef _WIN32
TEST(Configuration, UnreadableFileEndsTheSearch) {
  TempTree tree;
  tree.write("pyproject.toml", "[tool.tawn]\n");
  const fs::path file = tree.write("a/pyproject.toml", "[tool.tawn]\n");
  // Both directories stay fully open so that an unprivileged user can reach the file; only the
  // file itself is closed off.
  fs::permissions(tree.root(), fs::perms::all);
  fs::permissions(tree.path("a"), fs::perms::all);
  fs::permissions(file, fs::perms::none);
  const auto run = [&tree] {
    auto r = resolve(tree.path("a"));
    return r ? std::string{"resolved"} : r.error().message;
  };
  // Root passes permission checks, so the resolution runs as an unprivileged user there.
  const std::optional<std::string> message =
      ::geteuid() == 0 ? testing::run_as_user(testing::kNobody, run) : run();
  // run_as_user gives an empty optional when it cannot switch users.
  ASSERT_TRUE(message.has_value()) << "could not switch to an unprivileged user";
  EXPECT_EQ(*message,
            "failed to read configuration " + util::quoted_path(file) +
                ": Permission denied (os error 13)");
}
#else
// Another program holding the file open without sharing makes it unreadable on Windows.
TEST(Configuration, LockedFileEndsTheSearch) {
  TempTree tree;
  tree.write("pyproject.toml", "[tool.tawn]\n");
  const fs::path file = tree.write("a/pyproject.toml", "[tool.tawn]\n");
  // A share mode of 0 denies other opens until the handle is closed.
  HANDLE lock = CreateFileW(
      file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  auto r = resolve(tree.path("a"));
  // Closed before the assertions so that a failure cannot leave the file locked.
  CloseHandle(lock);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ConfigError::ReadFailed);
  EXPECT_EQ(r.error().message,
            "failed to read configuration " + util::quoted_path(file) + ": " +
                platform::os_error_text(platform::OsError{ERROR_SHARING_VIOLATION}));
}
#endif

TEST(Configuration, LayersAndBaseline) {
  TempTree tree;
  tree.write("zero/pyproject.toml",
             "[tool.tawn]\nmin-lines = 0\nexclude = ['a']\nhidden = true\nbaseline = 'b.json'\n");
  tree.write("abs/pyproject.toml", "[tool.tawn]\nbaseline = '/elsewhere/b.json'\n");

  DetectionOverrides overrides;
  overrides.min_lines = 5;
  overrides.exclude = std::vector<std::string>{"b"};
  overrides.ignore_comments = false;
  auto r = resolve(tree.path("zero"), {}, overrides);
  ASSERT_TRUE(r) << r.error().message;
  // Overrides win where they are set. hidden comes from the file, and ignore_docstrings, set by
  // neither, keeps its default of true.
  EXPECT_EQ(r->settings.min_lines, 5u);
  EXPECT_EQ(r->settings.exclude, std::vector<std::string>{"b"});
  EXPECT_FALSE(r->settings.ignore_comments);
  EXPECT_TRUE(r->settings.hidden);
  EXPECT_TRUE(r->settings.ignore_docstrings);
  // A relative baseline path is joined onto the project root where the file was found.
  EXPECT_EQ(r->settings.baseline, tree.path("zero/b.json"));

  auto absolute = resolve(tree.path("abs"));
  ASSERT_TRUE(absolute) << absolute.error().message;
#ifdef _WIN32
  // Without a drive the path is not absolute on Windows; it is joined onto the root.
  EXPECT_EQ(absolute->settings.baseline, tree.path("abs") / "/elsewhere/b.json");
  // A drive-letter path and a network path are absolute and stay as written.
  for (const char* written : {"C:\\elsewhere\\b.json",
                              "C:/elsewhere/b.json",
                              "\\\\host\\share\\b.json",
                              "C:/caf\xc3\xa9/b.json"}) {
    SCOPED_TRACE(written);
    tree.write("drive/pyproject.toml", std::string("[tool.tawn]\nbaseline = '") + written + "'\n");
    auto kept = resolve(tree.path("drive"));
    ASSERT_TRUE(kept) << kept.error().message;
    // The resolved path prints back exactly as written, separators and non-ASCII letters included.
    EXPECT_EQ(util::path_text(*kept->settings.baseline), written);
  }
#else
  EXPECT_EQ(absolute->settings.baseline, fs::path("/elsewhere/b.json"));
#endif
}

TEST(Configuration, LexicalParent) {
  struct Case {
    const char* path;
    const char* parent;  // empty: none
  };
  // Trailing separators and a final "." are dropped first. A final ".." cancels the component
  // before it, so "/x/p/sub/.." names /x/p, whose parent is /x. Only the dropped part is removed,
  // so "/a/./b" keeps its inner "." and "/x/p/sub/../../q" keeps its ".." components. There is no
  // parent when the path names the root or climbs above it.
  const Case cases[] = {
      {"/a/b", "/a"},
      {"/a/b/", "/a"},
      {"/a/b/.", "/a"},
      {"/a/./b", "/a/."},
      {"/a/..", ""},
      {"/a/b/..", "/"},
      {"/x/p/sub/..", "/x"},
      {"/x/p/sub/../", "/x"},
      {"/x/p/sub/../.", "/x"},
      {"/x/./p/sub/..", "/x/."},
      {"/x/p/sub/../../q", "/x/p/sub/../.."},
      {"/x/p/sub/../..", "/"},
      {"/x/p/a/../b/c/../..", "/x"},
      {"/x/../..", ""},
      {"/a", "/"},
      {"/", ""},
      {"/.", ""},
#ifdef _WIN32
      // A drive or a network share is a root like "/"; either separator divides components.
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a\\b\\", "C:\\a"},
      {"C:\\a", "C:\\"},
      {"C:\\", ""},
      {"C:/a/b/..", "C:/"},
      {"C:\\x/p\\sub/..\\.", "C:\\x"},
      {"C:\\a\\..\\..", ""},
      {"\\\\host\\share\\a\\b", "\\\\host\\share\\a"},
      {"\\\\host\\share\\a", "\\\\host\\share\\"},
      {"\\\\host\\share\\", ""},
      {"\\\\host\\share", ""},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto parent = lexical_parent(c.path);
    EXPECT_EQ(parent.has_value(), *c.parent != '\0');
    if (parent) {
      EXPECT_EQ(util::path_text(*parent), c.parent);
    }
  }
}

#ifdef _WIN32
// A parent keeps the system's own name of every directory, also one that UTF-8 cannot spell
// (an unpaired surrogate), so that the upward search reads the files really there.
TEST(Configuration, LexicalParentKeepsTheSystemsNames) {
  // The unpaired surrogate in the middle component must survive into the parent's native name.
  const fs::path odd = fs::path(L"C:\\a\xD800z\\c");
  const auto parent = lexical_parent(odd);
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(parent->native(), std::wstring(L"C:\\a\xD800z"));
}
#endif

}  // namespace
}  // namespace tawn::config
