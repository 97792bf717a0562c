/*
 * Tests explain_path, which says whether discovery would include one path and gives the reasons in
 * a ranked order. A fixture builds a small git repository with ignored, hidden, non-Python and
 * linked entries. Each case passes roots, settings, whether scan paths were given, and the ignore
 * mode through ExplainInputs. It then compares the whole PathExplanation, or the error code and
 * message. Further tests cover names beyond ASCII or not valid UTF-8, a platform hidden attribute,
 * faulty ignore lines, and a randomized check that a Python file is included exactly when
 * discover_python_files lists it. make_absolute_lexically is tested last.
 */
#include "config/path_explanation.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/discovery.h"
#include "platform/os_error.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn::config {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

using engine::EntryKind;
using engine::ExplainReason;
using engine::PathDecision;
using engine::PathExplanation;

#ifdef _WIN32
// A read that meets a directory fails as an operation a directory does not support.
const std::string kIsADirectory = platform::os_error_text(platform::OsError{336});
#else
// The failure text for reading a directory as a file, placed after the path in the unreadable
// ignore-file case.
const std::string kIsADirectory = "Is a directory (os error 21)";
#endif

using R = ExplainReason;
// Short aliases keep the wide case tables readable.
constexpr auto kFile = EntryKind::File;
constexpr auto kDir = EntryKind::Directory;
constexpr auto kIn = PathDecision::Include;
constexpr auto kOut = PathDecision::Exclude;

// A git repository with ignored, hidden, non-Python and linked entries.
class PathExplanationTest : public ::testing::Test {
 protected:
  // The .gitignore names gen.py, the build directory and .hid/y.py, so .hid/z.py is only hidden
  // while .hid/y.py is both hidden and ignored. ".venv" and "sub/.x" are hidden directories
  // reached by separate roots in some cases.
  PathExplanationTest() {
    tree_.mkdir(".git");
    tree_.write(".gitignore", "gen.py\nbuild/\n.hid/y.py\n");
    tree_.write("src/a.py", "x = 1\n");
    tree_.write("src/notes.txt", "notes\n");
    tree_.write("gen.py", "x = 1\n");
    tree_.write(".hid/y.py", "x = 1\n");
    tree_.write(".hid/z.py", "x = 1\n");
    tree_.write("build/b.py", "x = 1\n");
    tree_.write(".venv/x.py", "x = 1\n");
    tree_.write("sub/.x/y.py", "x = 1\n");
#ifndef _WIN32  // Wine cannot create symbolic links
    // lnk points at the src directory, link.py at src/a.py, and dangling at a name that does not
    // exist.
    tree_.symlink("src", "lnk");
    tree_.symlink("src/a.py", "link.py");
    tree_.symlink("missing", "dangling");
#endif
  }

  // Roots and target are relative to the tree ("" is the tree itself).
  ExplainResult<PathExplanation> explain(const std::vector<std::string>& roots,
                                         bool scan_paths_given,
                                         const std::string& target,
                                         const Settings& settings,
                                         IgnoreFiles ignore_files = IgnoreFiles::Use) const {
    std::vector<fs::path> root_paths;
    for (const std::string& root : roots) {
      root_paths.push_back(tree_.path(root));
    }
    // ExplainInputs holds a pointer to settings, so the settings must outlive the call, which the
    // caller's reference ensures.
    const ExplainInputs inputs{&settings, tree_.root(), ignore_files, scan_paths_given, user_};
    return explain_path(target.empty() ? tree_.root() : tree_.path(target), root_paths, inputs);
  }

  // home_ is declared before user_, so it is constructed first; user_ reads its root during
  // construction.
  TempTree home_;
  // The user's own global excludes must not change the answers.
  UserDirectories user_{util::path_text(home_.root()), {}};
  TempTree tree_;
};

TEST_F(PathExplanationTest, DecisionsAndReasons) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    bool scan_paths_given;
    std::string target;
    std::vector<std::string> exclude;
    bool hidden;
    IgnoreFiles ignore_files;
    std::string path;  // "<root>" stands for the tree's absolute path
    EntryKind kind;
    bool symlink;
    bool is_explicit;
    PathDecision decision;
    std::vector<ExplainReason> reasons;
  };
  const auto use = IgnoreFiles::Use;
  const auto skip = IgnoreFiles::Skip;
  // A root is explicit. An explicit file is kept unless an exclude matches it, and a directory
  // root is kept even when a pattern names it, while the same directory below a root is excluded.
  // Reasons list every cause, so turning one off leaves the other. UnsupportedSourceType comes
  // after a pattern reason. Links met in a walk are never followed, but a linked file given as a
  // root is an explicit file.
  const Case cases[] = {
      {"default root is the target",
       {""},
       false,
       "",
       {},
       false,
       use,
       "<root>",
       kDir,
       false,
       false,
       kIn,
       {R::Discovered}},
      {"file below a root",
       {"src"},
       true,
       "src/a.py",
       {},
       false,
       use,
       "src/a.py",
       kFile,
       false,
       false,
       kIn,
       {R::Discovered}},
      {"explicit file",
       {"src/a.py"},
       true,
       "src/a.py",
       {},
       false,
       use,
       "src/a.py",
       kFile,
       false,
       true,
       kIn,
       {R::ExplicitFile}},
      {"explicit file matched by a pattern",
       {"src/a.py"},
       true,
       "src/a.py",
       {"a.py"},
       false,
       use,
       "src/a.py",
       kFile,
       false,
       true,
       kOut,
       {R::TawnExclude}},
      {"explicit non-Python file",
       {"src/notes.txt"},
       true,
       "src/notes.txt",
       {},
       false,
       use,
       "src/notes.txt",
       kFile,
       false,
       true,
       kOut,
       {R::UnsupportedSourceType}},
      {"excluded non-Python file below a root",
       {""},
       false,
       "src/notes.txt",
       {"notes.txt"},
       false,
       use,
       "src/notes.txt",
       kFile,
       false,
       false,
       kOut,
       {R::TawnExclude, R::UnsupportedSourceType}},
      {"directory root ignores the patterns",
       {"src"},
       true,
       "src",
       {"src/"},
       false,
       use,
       "src",
       kDir,
       false,
       true,
       kIn,
       {R::ExplicitDirectory}},
      {"directory below a root matched by a pattern",
       {""},
       false,
       "src",
       {"src/"},
       false,
       use,
       "src",
       kDir,
       false,
       false,
       kOut,
       {R::TawnExclude}},
      {"hidden and ignored",
       {""},
       false,
       ".hid/y.py",
       {},
       false,
       use,
       ".hid/y.py",
       kFile,
       false,
       false,
       kOut,
       {R::Hidden, R::IgnoreFile}},
      {"hidden, ignore files off",
       {""},
       false,
       ".hid/y.py",
       {},
       false,
       skip,
       ".hid/y.py",
       kFile,
       false,
       false,
       kOut,
       {R::Hidden}},
      {"hidden allowed, ignore files off",
       {""},
       false,
       ".hid/y.py",
       {},
       true,
       skip,
       ".hid/y.py",
       kFile,
       false,
       false,
       kIn,
       {R::Discovered}},
      {"hidden allowed, still ignored",
       {""},
       false,
       ".hid/y.py",
       {},
       true,
       use,
       ".hid/y.py",
       kFile,
       false,
       false,
       kOut,
       {R::IgnoreFile}},
      {"ignored file",
       {""},
       false,
       "gen.py",
       {},
       false,
       use,
       "gen.py",
       kFile,
       false,
       false,
       kOut,
       {R::IgnoreFile}},
      {"ignored file, ignore files off",
       {""},
       false,
       "gen.py",
       {},
       false,
       skip,
       "gen.py",
       kFile,
       false,
       false,
       kIn,
       {R::Discovered}},
      {"file in an ignored directory",
       {""},
       false,
       "build/b.py",
       {},
       false,
       use,
       "build/b.py",
       kFile,
       false,
       false,
       kOut,
       {R::IgnoreFile}},
      {"outside every root",
       {"src"},
       true,
       "gen.py",
       {},
       false,
       use,
       "gen.py",
       kFile,
       false,
       false,
       kOut,
       {R::OutsideScanRoots}},
#ifndef _WIN32
      {"through a linked directory",
       {""},
       false,
       "lnk/a.py",
       {},
       false,
       use,
       "lnk/a.py",
       kFile,
       false,
       false,
       kOut,
       {R::SymlinkTraversal}},
      {"linked directory below a root",
       {""},
       false,
       "lnk",
       {},
       false,
       use,
       "lnk",
       kDir,
       true,
       false,
       kOut,
       {R::SymlinkDirectory}},
      {"linked directory as root and target",
       {"lnk"},
       true,
       "lnk",
       {},
       false,
       use,
       "lnk",
       kDir,
       true,
       true,
       kOut,
       {R::SymlinkDirectory}},
      {"below a linked directory root",
       {"lnk"},
       true,
       "lnk/a.py",
       {},
       false,
       use,
       "lnk/a.py",
       kFile,
       false,
       false,
       kOut,
       {R::SymlinkTraversal}},
      {"linked file met in a walk",
       {""},
       false,
       "link.py",
       {},
       false,
       use,
       "link.py",
       kFile,
       true,
       false,
       kOut,
       {R::SymlinkTraversal}},
      {"linked file as root",
       {"link.py"},
       true,
       "link.py",
       {},
       false,
       use,
       "link.py",
       kFile,
       true,
       true,
       kIn,
       {R::ExplicitFile}},
#endif
      {"a later root reaches it",
       {"", ".venv"},
       true,
       ".venv/x.py",
       {},
       false,
       use,
       ".venv/x.py",
       kFile,
       false,
       false,
       kIn,
       {R::Discovered}},
      {"nested roots give one reason once",
       {"", "sub"},
       true,
       "sub/.x/y.py",
       {},
       false,
       use,
       "sub/.x/y.py",
       kFile,
       false,
       false,
       kOut,
       {R::Hidden}},
      {"dot segments resolved",
       {""},
       false,
       "src/../gen.py",
       {},
       false,
       skip,
       "gen.py",
       kFile,
       false,
       false,
       kIn,
       {R::Discovered}},
  };
  // "a later root reaches it" shows one including root outweighs another root's hidden reason.
  // "nested roots" shows a reason shared by two roots appears once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from default Settings with only exclude and hidden set, so no case sees
    // another's patterns.
    Settings settings;
    settings.exclude = c.exclude;
    settings.hidden = c.hidden;
    auto result = explain(c.roots, c.scan_paths_given, c.target, settings, c.ignore_files);
    ASSERT_TRUE(result) << result.error().message;
    // In these cases, paths below the tree come back relative to it and the tree itself comes back
    // absolute, so "<root>" is replaced with the tree's text.
    const std::string path = c.path == "<root>" ? util::path_text(tree_.root()) : c.path;
    // The whole explanation is compared, so kind, link flag and explicitness are checked along
    // with the decision and the reasons.
    EXPECT_EQ(*result,
              (PathExplanation{path, c.kind, c.symlink, c.is_explicit, c.decision, c.reasons}));
  }
}

#ifndef _WIN32  // names are UTF-16 on Windows
TEST_F(PathExplanationTest, NameThatIsNotUtf8IsShownAbsoluteWithReplacement) {
  tree_.write("bad\xff.py", "x = 1\n");
  Settings settings;
  auto result = explain({""}, false, "bad\xff.py", settings);
  ASSERT_TRUE(result) << result.error().message;
  // The byte that is not UTF-8 becomes U+FFFD, the path is given in absolute form, and the file is
  // still discovered.
  EXPECT_EQ(result->path, util::path_text(tree_.root()) + "/bad\uFFFD.py");
  EXPECT_EQ(result->reasons, (std::vector{R::Discovered}));
}
#endif

TEST_F(PathExplanationTest, ReasonsAcrossRootsAreMergedAndRanked) {
  // The hidden root's list is [ignore-file]; the outer root adds hidden first: the union is
  // re-sorted so hidden comes before ignore-file.
  Settings settings;
  auto result = explain({".hid", ""}, true, ".hid/y.py", settings);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->reasons, (std::vector{R::Hidden, R::IgnoreFile}));
}

TEST_F(PathExplanationTest, Failures) {
#ifndef _WIN32
  ::mkfifo(tree_.path("pipe").c_str(), 0600);
#endif
  tree_.mkdir(".ignore");  // an ignore file that cannot be read, fatal only above a walk root
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    std::string target;  // "<empty>" for the empty path
    std::vector<std::string> exclude;
    ExplainError code;
    std::string message;  // "<root>" stands for the tree's absolute path
  };
  // A missing target or root gives MissingInput, and a dangling link fails inspection with the
  // system's text. An empty path fails before any walk begins. A bad exclude pattern fails once
  // the walk reaches it. The unreadable .ignore is in the tree root, above the walk root sub, so
  // it is read as a parent's ignore file and fails the call.
  const Case cases[] = {
      {"missing target",
       {""},
       "nope.py",
       {},
       ExplainError::MissingInput,
       "input path does not exist: <root>/nope.py"},
      {"missing root",
       {"gone"},
       "gen.py",
       {},
       ExplainError::MissingInput,
       "input path does not exist: <root>/gone"},
#ifndef _WIN32  // no links under Wine, no FIFOs on Windows
      {"dangling link target",
       {""},
       "dangling",
       {},
       ExplainError::InspectFailed,
       "failed to inspect path <root>/dangling: No such file or directory (os error 2)"},
      {"neither file nor directory",
       {""},
       "pipe",
       {},
       ExplainError::NotFileOrDirectory,
       "path is neither a file nor directory: <root>/pipe"},
#endif
      {"empty target",
       {""},
       "<empty>",
       {},
       ExplainError::ResolvePath,
       "failed to resolve path : cannot make an empty path absolute"},
      {"invalid pattern reached",
       {""},
       "gen.py",
       {"[z-a].py"},
       ExplainError::ExcludesFailed,
       "failed to evaluate Tawn excludes: invalid exclude pattern \"[z-a].py\": error parsing "
       "glob '[z-a].py': invalid range; 'z' > 'a'"},
      {"unreadable ignore file of a parent of the root",
       {"sub"},
       "sub/.x",
       {},
       ExplainError::IgnoreFilesFailed,
       "failed to evaluate ignore files: <root>/.ignore: " + kIsADirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.exclude = c.exclude;
    std::vector<fs::path> roots;
    for (const std::string& root : c.roots) {
      roots.push_back(tree_.path(root));
    }
    const fs::path target = c.target == "<empty>" ? fs::path() : tree_.path(c.target);
    const ExplainInputs inputs{&settings, tree_.root(), IgnoreFiles::Use, true, user_};
    auto result = explain_path(target, roots, inputs);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    std::string expected = c.message;
    // The seven characters of "<root>/" are replaced by the root joined to an empty name, so the
    // expected separator is whatever the platform's join produces.
    if (const auto at = expected.find("<root>/"); at != std::string::npos) {
      expected.replace(at, 7, util::join_path_text(util::path_text(tree_.root()), ""));
    }
    EXPECT_EQ(result.error().message, expected);
  }
}

#ifdef _WIN32
// The system's hidden attribute is a reason of its own kind: hidden, as a leading dot is.
TEST_F(PathExplanationTest, TheHiddenAttributeIsAHiddenReason) {
  const fs::path dir = tree_.mkdir("marked");
  tree_.write("marked/m.py", "x = 1\n");
  // SetFileAttributesW returns zero when it fails.
  ASSERT_NE(SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  Settings settings;
  auto result = explain({""}, false, "marked/m.py", settings);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->reasons, (std::vector{R::Hidden}));
  // Once hidden entries are allowed the attribute no longer counts, and the file is discovered.
  settings.hidden = true;
  result = explain({""}, false, "marked/m.py", settings);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->reasons, (std::vector{R::Discovered}));
}
#endif

// Names beyond ASCII are shown in UTF-8, not in a code page of the system.
TEST_F(PathExplanationTest, MessagesShowNamesInUtf8) {
  // The file is never created, so the call fails with MissingInput, and the message must show the
  // name's UTF-8 bytes after the platform separator.
  const fs::path target = tree_.root() / util::path_from_text("caf\xC3\xA9.py");
  Settings settings;
  const ExplainInputs inputs{&settings, tree_.root(), IgnoreFiles::Use, true, user_};
  auto result = explain_path(target, {tree_.root()}, inputs);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "input path does not exist: " + util::path_text(tree_.root()) +
                (fs::path::preferred_separator == '/' ? "/" : "\\") + "caf\xC3\xA9.py");
}

// A directory beyond ASCII on the way down is walked by its UTF-8 name, and patterns see it.
TEST_F(PathExplanationTest, DirectoriesBeyondAsciiAreWalkedByTheirNames) {
  const fs::path target = tree_.root() / util::path_from_text("caf\xC3\xA9") / "x.py";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "x = 1\n";
  struct Case {
    std::vector<std::string> exclude;
    std::vector<ExplainReason> reasons;
  };
  // The case is run once with no patterns and once with a directory pattern that names the
  // non-ASCII directory. Excluding the file in the second run shows that patterns see the UTF-8
  // name.
  for (const Case& c : {Case{{}, {R::Discovered}}, Case{{"caf\xC3\xA9/"}, {R::TawnExclude}}}) {
    SCOPED_TRACE(c.exclude.size());
    Settings settings;
    settings.exclude = c.exclude;
    const ExplainInputs inputs{&settings, tree_.root(), IgnoreFiles::Use, false, user_};
    auto result = explain_path(target, {tree_.root()}, inputs);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->path, "caf\xC3\xA9/x.py");
    EXPECT_EQ(result->reasons, c.reasons);
  }
}

TEST_F(PathExplanationTest, InvalidPatternIsNotReachedOutsideTheRoots) {
  Settings settings;
  settings.exclude = {"[z-a].py"};
  // gen.py lies outside the only root, src, so the bad pattern is never reached, and the answer is
  // OutsideScanRoots rather than ExcludesFailed.
  auto result = explain({"src"}, true, "gen.py", settings);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->reasons, (std::vector{R::OutsideScanRoots}));
}

TEST_F(PathExplanationTest, ExcludedDirectoryOnTheWayExcludes) {
  tree_.write("gen/g.py", "x = 1\n");
  tree_.write("gen/h.py", "x = 1\n");
  Settings settings;
  settings.exclude = {"gen/", "!gen/g.py"};
  // The walk stops at the excluded gen directory, so the later "!gen/g.py" never gets a chance to
  // bring g.py back.
  for (const char* target : {"gen/g.py", "gen/h.py"}) {
    SCOPED_TRACE(target);
    auto result = explain({""}, false, target, settings);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->decision, kOut);
    EXPECT_EQ(result->reasons, (std::vector{R::TawnExclude}));
  }
  // Named as a file root, the negated pattern does bring it back, as in discovery.
  auto explicit_file = explain({"gen/g.py"}, true, "gen/g.py", settings);
  ASSERT_TRUE(explicit_file) << explicit_file.error().message;
  EXPECT_EQ(explicit_file->reasons, (std::vector{R::ExplicitFile}));
}

TEST_F(PathExplanationTest, FaultyIgnoreLinesAreDroppedAsInAScan) {
  // Each ignore source starts with a faulty line followed by a good one; the faulty line is
  // dropped and the good one still applies.
  tree_.write(".gitignore", "bad\\\ngen.py\n");
  tree_.write("src/.ignore", "[z-a\\\nskip.py\n");
  tree_.mkdir("sub/.ignore");  // cannot be read: passed over below the root
  home_.write(".config/git/ignore", "bad\\\nglobal.py\n");
  tree_.write("src/skip.py", "x = 1\n");
  tree_.write("src/global.py", "x = 1\n");
  struct Case {
    const char* target;
    PathDecision decision;
    std::vector<ExplainReason> reasons;
  };
  // sub/.x is reported as hidden only, so the unreadable sub/.ignore below the root added neither
  // a reason nor an error.
  const Case cases[] = {
      {"gen.py", kOut, {R::IgnoreFile}},
      {"src/skip.py", kOut, {R::IgnoreFile}},
      {"src/global.py", kOut, {R::IgnoreFile}},
      {"src/a.py", kIn, {R::Discovered}},
      {"sub/.x", kOut, {R::Hidden}},
  };
  Settings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto result = explain({""}, false, c.target, settings);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->decision, c.decision);
    EXPECT_EQ(result->reasons, c.reasons);
  }
}

// Generated trees, ignore files (faulty lines included) and settings: every Python file that
// discovery yields explains as included, and every other one as excluded.
TEST(PathExplanationAgreement, IncludedExactlyWhenDiscovered) {
  const char* const directories[] = {"a", "b", "gen", "src", ".hid", "x"};
  const char* const files[] = {"a.py", "b.py", "g.py", "t.pyi", "n.txt", ".h.py", "x.py"};
  // The pool mixes good lines with faulty ones such as "bad\\" and "[z-a", so discovery and the
  // explanation must drop the same lines.
  const char* const ignore_lines[] = {"gen/",
                                      "!gen/g.py",
                                      "*.pyi",
                                      ".hid",
                                      "x.py",
                                      "!x.py",
                                      "a/",
                                      "bad\\",
                                      "/b.py",
                                      "[z-a",
                                      "**/src/a.py"};
  // The excludes mix groups, anchors, negation, "**" and an unmatched "[" to exercise the exclude
  // reading.
  const char* const excludes[] = {"gen/",
                                  "!gen/g.py",
                                  "{a,b}/",
                                  "x.py",
                                  "!src/x.py",
                                  "/src/gen/",
                                  "**/b/*.py",
                                  "*.pyi",
                                  "!a/",
                                  "{g,t}.py*",
                                  "a[b",
                                  "src/{**/gen,x}/"};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto pick = [&rng](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const auto chance = [&rng](int percent) {
      return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    const auto some_lines = [&] {
      std::string text;
      for (std::size_t n = 1 + pick(3); n > 0; --n) {
        text += std::string(ignore_lines[pick(std::size(ignore_lines))]) + "\n";
      }
      return text;
    };
    TempTree home;
    const UserDirectories user{util::path_text(home.root()), {}};
    TempTree tree;
    // About 30 percent of trees get no .git, so some trees are not marked as a repository.
    if (chance(70)) {
      tree.mkdir(".git");
    }
    std::vector<std::string> dirs = {""};
    // Two to seven attempts add directories. A parent three levels deep is not extended, and a
    // repeated name simply pushes the same directory again.
    for (std::size_t n = 2 + pick(6); n > 0; --n) {
      const std::string parent = dirs[pick(dirs.size())];
      if (std::count(parent.begin(), parent.end(), '/') < 3) {
        const std::string dir = parent + directories[pick(std::size(directories))] + "/";
        tree.mkdir(dir);
        dirs.push_back(dir);
      }
    }
    for (const std::string& dir : dirs) {
      for (std::size_t n = 1 + pick(4); n > 0; --n) {
        tree.write(dir + files[pick(std::size(files))], "x = 1\n");
      }
      if (chance(40)) {
        tree.write(dir + (chance(50) ? ".gitignore" : ".ignore"), some_lines());
      }
    }
    if (chance(50)) {
      home.write(".config/git/ignore", some_lines());
    }
    Settings settings;
    for (std::size_t n = pick(4); n > 0; --n) {
      settings.exclude.emplace_back(excludes[pick(std::size(excludes))]);
    }
    settings.hidden = chance(30);
    const IgnoreFiles ignore_files = chance(80) ? IgnoreFiles::Use : IgnoreFiles::Skip;
    std::vector<fs::path> roots;
    // One or two roots are drawn, possibly the same one twice, and sometimes the top-level x.py is
    // added as an explicit file root.
    for (std::size_t n = 1 + pick(2); n > 0; --n) {
      roots.push_back(tree.path(dirs[pick(dirs.size())]));
    }
    if (chance(20) && fs::exists(tree.path("x.py"))) {
      roots.push_back(tree.path("x.py"));
    }

    auto found = discover_python_files(roots, settings, tree.root(), ignore_files, user);
    // The explanation gets the same settings, tree root, ignore mode and user directories that
    // discovery got.
    const ExplainInputs inputs{&settings, tree.root(), ignore_files, true, user};
    std::set<std::string> discovered;
    if (found) {
      for (const fs::path& path : found->sources) {
        // Discovered paths are normalized lexically, so they compare as text with the paths the
        // walk produces.
        discovered.insert(util::path_text(util::normalize_lexically(path)));
      }
    }
    // Every regular Python file in the tree is checked, including files no root reaches, which
    // must then explain as excluded.
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
      if (!entry.is_regular_file() || !is_python_source(entry.path())) {
        continue;
      }
      SCOPED_TRACE(util::path_text(entry.path()));
      auto explained = explain_path(entry.path(), roots, inputs);
      if (!found) {
        // A scan that fails gives no list to compare with; the explanation may fail the same
        // way, for the ignore files only.
        if (!explained) {
          EXPECT_EQ(explained.error().code, ExplainError::IgnoreFilesFailed);
        }
        continue;
      }
      ASSERT_TRUE(explained) << explained.error().message;
      // Include must hold exactly when the path is in the discovered set.
      EXPECT_EQ(explained->decision == PathDecision::Include,
                discovered.count(util::path_text(entry.path())) == 1);
    }
  }
}

TEST(MakeAbsoluteLexically, ResolvesDotsWithoutTouchingTheFileSystem) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Dots are folded, repeated separators merged and a trailing separator dropped, all by text
  // alone. So "/x/link/.." becomes "/x" whatever link is on disk, and ".." at the root stays at
  // the root.
  const Case cases[] = {
#ifdef _WIN32
      {"C:\\a\\b\\..\\c\\.\\d\\", "C:\\a\\c\\d"},
      {"C:/a/b/../c/./d/", "C:\\a\\c\\d"},
      {"C:\\..", "C:\\"},
      {"C:\\a\\\\b", "C:\\a\\b"},
#else
      {"/a/b/../c/./d/", "/a/c/d"},
      {"/..", "/"},
      {"/a//b", "/a/b"},
      {"/x/link/..", "/x"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = make_absolute_lexically(c.input);
    ASSERT_TRUE(result);
    EXPECT_EQ(util::path_text(*result), c.expected);
  }
  // A relative input is first joined to the current directory, then folded.
  auto relative = make_absolute_lexically("sub/../x.py");
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, fs::current_path() / "x.py");
}

}  // namespace
}  // namespace tawn::config
