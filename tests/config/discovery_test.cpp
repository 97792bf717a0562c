/*
 * Tests Python source discovery by building throwaway trees with TempTree, running
 * discover_python_files and comparing the found paths or the error text against what each case
 * expects. The fixture keeps a second TempTree as the home directory and passes it as
 * UserDirectories to every call, so global git settings come only from what a test writes into it.
 * Most tests loop over a Case array under SCOPED_TRACE, so a failure names its case. Blocks that
 * depend on the platform cover symbolic links and file modes on POSIX, and hidden attributes and
 * unpaired-surrogate names on Windows. is_path_excluded and is_python_source are also checked on
 * their own.
 */
#include "config/discovery.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/as_other_user.h"
#endif
#include "platform/file.h"
#include "support/temp_tree.h"
#include "util/path_components.h"
#include "util/quoted.h"

namespace tawn::config {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// No size limit: these reads test other things.
constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

// The outcome of one discovery: the found paths relative to the tree, or the error message.
struct Outcome {
  // Paths relative to the tree root when they lie below it, otherwise the whole path text; left
  // empty when discovery fails.
  std::vector<std::string> files;
  // Empty on success; otherwise the text that format_discovery_error builds from the returned
  // error.
  std::string error;
};

// The user's git configuration is that of an empty home, so the tester's own stays out.
class DiscoveryTest : public ::testing::Test {
 protected:
  // Only exclude and hidden are set on Settings; every other field keeps its default. An empty
  // project_root means the tree root, so anchored patterns such as "/tests" are read from there
  // unless a test names another root. On failure it returns at once with only the error set, which
  // is why the Errors test can expect files to be empty.
  Outcome discover(const TempTree& tree,
                   const std::vector<fs::path>& roots,
                   std::vector<std::string> exclude = {},
                   bool hidden = false,
                   IgnoreFiles ignore_files = IgnoreFiles::Use,
                   const fs::path& project_root = {}) const {
    Settings settings;
    settings.exclude = std::move(exclude);
    settings.hidden = hidden;
    // user_ is passed so that global ignore and config files are looked up under home_, not in the
    // tester's real home.
    auto found = discover_python_files(
        roots, settings, project_root.empty() ? tree.root() : project_root, ignore_files, user_);
    Outcome outcome;
    if (!found) {
      outcome.error = format_discovery_error(found.error());
      return outcome;
    }
    for (const fs::path& path : found->sources) {
      // relative_below yields nothing for a path outside the tree; such a path is then shown whole
      // rather than dropped.
      const auto relative = relative_below(path, tree.root());
      outcome.files.push_back(relative ? *relative : util::path_text(path));
    }
    return outcome;
  }

  // Home directory, empty unless a test writes a .gitconfig or .config/git/ignore into it before
  // discovering.
  TempTree home_;
  // Declared after home_, and members initialise in declaration order, so home_.root() already
  // exists when this is built.
  UserDirectories user_{util::path_text(home_.root()), {}};
};

// A git working tree with ignore files, hidden entries, links and non-Python files.
void build_project(const TempTree& tree) {
  // The .git directory makes the tree a git working tree, so its .gitignore takes part in the
  // walk.
  tree.mkdir(".git");
  // Sources and near misses are mixed. x.PY, .py, x.pyw, x.py~ and notes.txt must never be listed,
  // while a.tar.py, stub.pyi and a.b/c.py must be.
  for (const char* file : {"pkg/sub/a.py",
                           "pkg/z.py",
                           "a/b.py",
                           "a.b/c.py",
                           "notes.txt",
                           "x.PY",
                           ".py",
                           "a.tar.py",
                           "stub.pyi",
                           "x.pyw",
                           "x.py~",
                           "build/out.py",
                           "build/keep.py",
                           ".hidden/h.py",
                           "pkg/.h.py",
                           "pkg/ignored.py",
                           "pkg/dotignored.py",
                           "tests/t.py",
                           "outside/o.py"}) {
    // The content does not matter; only the names and places are tested.
    tree.write(file, "x = 1\n");
  }
  // The .gitignore line hides pkg/ignored.py and the .ignore line hides pkg/dotignored.py. Both
  // come back when ignore files are skipped.
  tree.write(".gitignore", "ignored.py\n");
  tree.write(".ignore", "dotignored.py\n");
#ifndef _WIN32  // Wine cannot create symbolic links
  // pkg/link.py points at pkg/z.py, since the target is taken relative to the link's directory,
  // and linkdir points at pkg. Neither shows in the default walk, so links met while walking are
  // not listed.
  tree.symlink("z.py", "pkg/link.py");
  tree.symlink("pkg", "linkdir");
#endif
}

TEST_F(DiscoveryTest, WalksWithIgnoreFilesHiddenRuleAndExcludes) {
  TempTree tree;
  build_project(tree);
  const fs::path root = tree.root();
  // The default result, sorted by path. It holds no hidden entries, no ignored files, no
  // non-sources and no links.
  const std::vector<std::string> all = {"a/b.py",
                                        "a.b/c.py",
                                        "a.tar.py",
                                        "build/keep.py",
                                        "build/out.py",
                                        "outside/o.py",
                                        "pkg/sub/a.py",
                                        "pkg/z.py",
                                        "stub.pyi",
                                        "tests/t.py"};
  // One discovery: its roots, exclude patterns, hidden flag and ignore mode, plus the sorted
  // relative paths it should yield.
  struct Case {
    const char* name;
    std::vector<fs::path> roots;
    std::vector<std::string> exclude;
    bool hidden;
    IgnoreFiles ignore_files;
    std::vector<std::string> expected;
  };
  // Both build files are gone: once "build/" prunes the directory, "!build/keep.py" cannot reach
  // keep.py inside it.
  const std::vector<std::string> without_build = {"a/b.py",
                                                  "a.b/c.py",
                                                  "a.tar.py",
                                                  "outside/o.py",
                                                  "pkg/sub/a.py",
                                                  "pkg/z.py",
                                                  "stub.pyi",
                                                  "tests/t.py"};
  const std::vector<std::string> with_ignored = {"a/b.py",
                                                 "a.b/c.py",
                                                 "a.tar.py",
                                                 "build/keep.py",
                                                 "build/out.py",
                                                 "outside/o.py",
                                                 "pkg/dotignored.py",
                                                 "pkg/ignored.py",
                                                 "pkg/sub/a.py",
                                                 "pkg/z.py",
                                                 "stub.pyi",
                                                 "tests/t.py"};
  // Adds .hidden/h.py and pkg/.h.py; ".py" stays out because it is not a source name.
  const std::vector<std::string> hidden_too = {".hidden/h.py",
                                               "a/b.py",
                                               "a.b/c.py",
                                               "a.tar.py",
                                               "build/keep.py",
                                               "build/out.py",
                                               "outside/o.py",
                                               "pkg/.h.py",
                                               "pkg/sub/a.py",
                                               "pkg/z.py",
                                               "stub.pyi",
                                               "tests/t.py"};
  // Some cases turn on how a root was given. A root named twice lists each file once. A hidden or
  // git-ignored file named as a root is kept, but an excluded one is dropped. A negation brings
  // back an explicit file because no pruned directory lies in the way. A link to a file given as a
  // root keeps the link's path, while a link to a directory yields nothing.
  const Case cases[] = {
      {"defaults", {root}, {}, false, IgnoreFiles::Use, all},
      {"excluded directory is pruned, negation cannot reach inside",
       {root},
       {"build/", "!build/keep.py"},
       false,
       IgnoreFiles::Use,
       without_build},
      {"without ignore files", {root}, {}, false, IgnoreFiles::Skip, with_ignored},
      {"hidden on", {root}, {}, true, IgnoreFiles::Use, hidden_too},
      {"root twice",
       {tree.path("pkg"), tree.path("pkg")},
       {},
       false,
       IgnoreFiles::Use,
       {"pkg/sub/a.py", "pkg/z.py"}},
      {"hidden root is walked",
       {tree.path(".hidden")},
       {},
       false,
       IgnoreFiles::Use,
       {".hidden/h.py"}},
      {"explicit non-sources add nothing",
       {tree.path("notes.txt"), tree.path("x.PY"), tree.path(".py"), tree.path("x.pyw")},
       {},
       false,
       IgnoreFiles::Use,
       {}},
      {"explicit ignored file is kept",
       {tree.path("pkg/ignored.py")},
       {},
       false,
       IgnoreFiles::Use,
       {"pkg/ignored.py"}},
      {"explicit excluded file", {tree.path("pkg/z.py")}, {"z.py"}, false, IgnoreFiles::Use, {}},
      {"negation brings back an explicit file",
       {tree.path("build/keep.py")},
       {"build/", "!build/keep.py"},
       false,
       IgnoreFiles::Use,
       {"build/keep.py"}},
      {"excluded root directory yields nothing",
       {tree.path("build")},
       {"build/"},
       false,
       IgnoreFiles::Use,
       {}},
      {"anchored pattern relative to the project root",
       {tree.path("tests")},
       {"/tests"},
       false,
       IgnoreFiles::Use,
       {}},
#ifndef _WIN32
      {"link to a file as root keeps the link's path",
       {tree.path("pkg/link.py")},
       {},
       false,
       IgnoreFiles::Use,
       {"pkg/link.py"}},
      {"excludes test the link's own path",
       {tree.path("pkg/link.py")},
       {"link.py"},
       false,
       IgnoreFiles::Use,
       {}},
      {"link to a directory as root adds nothing",
       {tree.path("linkdir")},
       {},
       false,
       IgnoreFiles::Use,
       {}},
#endif
      {"empty exclude list excludes nothing",
       {tree.path("a")},
       {},
       false,
       IgnoreFiles::Use,
       {"a/b.py"}},
  };
  // Every case runs on the same tree. The error is checked as well, so a failed discovery shows
  // its message instead of just an empty list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = discover(tree, c.roots, c.exclude, c.hidden, c.ignore_files);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.files, c.expected);
  }
}

// Excludes apply only below the project root. "/tests" anchors at p, so p/tests is excluded. Under
// other, neither "tests", "x.py" nor "*.py" excludes anything, whether the file is reached by a
// walk or named as a root.
TEST_F(DiscoveryTest, ProjectRootBoundsTheExcludes) {
  TempTree tree;
  tree.write("p/tests/t.py", "");
  tree.write("other/tests/t.py", "");
  tree.write("other/x.py", "");
  // Passed as project_root in place of the tree root.
  const fs::path project = tree.path("p");
  EXPECT_EQ(
      discover(tree, {tree.path("p/tests")}, {"/tests"}, false, IgnoreFiles::Use, project).files,
      std::vector<std::string>{});
  EXPECT_EQ(
      discover(tree, {tree.path("other")}, {"tests", "x.py"}, false, IgnoreFiles::Use, project)
          .files,
      (std::vector<std::string>{"other/tests/t.py", "other/x.py"}));
  EXPECT_EQ(
      discover(tree, {tree.path("other/x.py")}, {"*.py"}, false, IgnoreFiles::Use, project).files,
      std::vector<std::string>{"other/x.py"});
}

// The same file is reached twice: first through the walk of "root/.", then as an explicit root.
// One entry is kept, in the first spelling, with the "." component left in.
TEST_F(DiscoveryTest, FirstWrittenFormStays) {
  TempTree tree;
  tree.write("src/a.py", "");
  Settings settings;
  auto found = discover_python_files(
      {tree.root() / ".", tree.path("src/a.py")}, settings, tree.root(), IgnoreFiles::Use, user_);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->sources.size(), 1u);
  // make_preferred turns the "/" in "src/a.py" into the native separator, so the native strings
  // compare equal on Windows too.
  EXPECT_EQ(found->sources[0].native(), (tree.root() / "." / "src/a.py").make_preferred().native());
}

// The order compares component by component, each component by its bytes. "B" (0x42) sorts before
// "_" (0x5F), which sorts before lowercase. The component "a" sorts before "a.b" as its prefix, so
// "a/b.py" precedes "a.b/c.py" even though "/" is above "." as a byte.
TEST_F(DiscoveryTest, PathOrder) {
  TempTree tree;
  for (const char* file : {"pkg/z.py", "pkg/sub/a.py", "a.b/c.py", "a/b.py", "B.py", "_.py"}) {
    tree.write(file, "");
  }
  EXPECT_EQ(
      discover(tree, {tree.root()}).files,
      (std::vector<std::string>{"B.py", "_.py", "a/b.py", "a.b/c.py", "pkg/sub/a.py", "pkg/z.py"}));
}

TEST_F(DiscoveryTest, Errors) {
  TempTree tree;
  tree.write("ok/a.py", "");
#ifndef _WIN32
  // A link to a missing target, so inspecting it fails with ENOENT (os error 2) rather than being
  // read as a missing input path.
  tree.symlink("nowhere", "dangling.py");
#endif
  // The second line ends in a dangling backslash. The file sits in a parent of the root bad/inner,
  // and there a bad line is a hard error, unlike the faulty lines below the root in a later test.
  tree.write("bad/.ignore", "fine\nfoo\\\n");
  tree.write("bad/inner/a.py", "");
  // Messages quote the input paths this way, while the ignore-file message further down uses the
  // bare path_text.
  const auto q = [&](const char* relative) { return util::quoted_path(tree.path(relative)); };
  struct Case {
    const char* name;
    std::vector<fs::path> roots;
    std::vector<std::string> exclude;
    std::string message;
  };
  // The first case fails although its first root is fine. The "even when unused" case has no roots
  // at all, so the patterns are checked before any walk, and the valid "ok" listed first does not
  // save the bad one.
  const Case cases[] = {
      {"missing root after a good one",
       {tree.path("ok"), tree.path("missing")},
       {},
       "input path does not exist: " + q("missing")},
#ifdef _WIN32
      // The system says "path not found", one of its ways of saying that nothing is there.
      {"path through a file",
       {tree.path("ok/a.py/x")},
       {},
       "input path does not exist: " + q("ok/a.py/x")},
#else
      {"dangling link",
       {tree.path("dangling.py")},
       {},
       "failed to inspect path " + q("dangling.py") + ": No such file or directory (os error 2)"},
      {"path through a file",
       {tree.path("ok/a.py/x")},
       {},
       "failed to inspect path " + q("ok/a.py/x") + ": Not a directory (os error 20)"},
#endif
      {"malformed ignore file of a parent of the root",
       {tree.path("bad/inner")},
       {},
       "failed while discovering files: " + util::path_text(tree.path("bad/.ignore")) +
           ": line 2: error parsing glob 'foo\\': dangling '\\'"},
      {"invalid exclude pattern even when unused",
       {},
       {"ok", "[z-a].py"},
       "invalid exclude pattern \"[z-a].py\": error parsing glob '[z-a].py': invalid range; 'z' > "
       "'a'"},
      {"dangling backslash in an exclude pattern",
       {tree.path("ok")},
       {"a\\"},
       "invalid exclude pattern \"a\\\\\": error parsing glob 'a\\': dangling '\\'"},
      {"unclosed alternate group",
       {tree.path("ok")},
       {"ok", "a{b"},
       "invalid exclude pattern \"a{b\": error parsing glob 'a{b': unclosed alternate group; "
       "missing '}' (maybe escape '{' with '[{]'?)"},
      {"unopened alternate group",
       {tree.path("ok")},
       {"a}b"},
       "invalid exclude pattern \"a}b\": error parsing glob 'a}b': unopened alternate group; "
       "missing '{' (maybe escape '}' with '[}]'?)"},
      {"nested alternate groups",
       {tree.path("ok")},
       {"{a,{b}}"},
       "invalid exclude pattern \"{a,{b}}\": error parsing glob '{a,{b}}': nested alternate "
       "groups are not allowed"},
      {"recursive wildcard inside a component",
       {tree.path("ok")},
       {"a**b"},
       "invalid exclude pattern \"a**b\": error parsing glob 'a**b': invalid use of **; must be "
       "one path component"},
  };
  // A failed discovery must report no partial list of files.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = discover(tree, c.roots, c.exclude);
    EXPECT_EQ(outcome.error, c.message);
    EXPECT_TRUE(outcome.files.empty());
  }
}

// In exclude settings, braces mean alternation and "[" with no closing bracket is matched
// literally. The first call drops alt1 and alt2 but keeps the directory literally named
// "{alt1,alt2}". The second drops a[b.py but not ab.py, prunes the anchored gen and lib, so
// lib/gen/h.py goes too, and drops x.py and alt3/c.py.
TEST_F(DiscoveryTest, ExcludeAlternationAndLiteralBracket) {
  TempTree tree;
  for (const char* file : {"alt1/a.py",
                           "alt2/b.py",
                           "alt3/c.py",
                           "a[b.py",
                           "ab.py",
                           "x.py",
                           "gen/g.py",
                           "lib/gen/h.py",
                           "{alt1,alt2}/d.py"}) {
    tree.write(file, "");
  }
  EXPECT_EQ(
      discover(tree, {tree.root()}, {"{alt1,alt2}"}).files,
      (std::vector<std::string>{
          "a[b.py", "ab.py", "alt3/c.py", "gen/g.py", "lib/gen/h.py", "x.py", "{alt1,alt2}/d.py"}));
  EXPECT_EQ(discover(tree, {tree.root()}, {"a[b.py", "/{gen,lib}/", "{x,alt3/c}.py"}).files,
            (std::vector<std::string>{"ab.py", "alt1/a.py", "alt2/b.py", "{alt1,alt2}/d.py"}));
  // The same pattern in an ignore file keeps git's reading: the braces are literal.
  tree.mkdir(".git");
  // Here "{alt1,alt2}" hides only the literally named directory, so {alt1,alt2}/d.py goes while
  // alt1 and alt2 stay. The line "a[b.py" hides nothing, since a[b.py is still listed.
  tree.write(".gitignore", "{alt1,alt2}\na[b.py\n");
  EXPECT_EQ(discover(tree, {tree.root()}).files,
            (std::vector<std::string>{"a[b.py",
                                      "ab.py",
                                      "alt1/a.py",
                                      "alt2/b.py",
                                      "alt3/c.py",
                                      "gen/g.py",
                                      "lib/gen/h.py",
                                      "x.py"}));
}

// Faulty lines in ignore files at or below the root are dropped one at a time and the other lines
// still hold. The root's "top.py" hides top.py and also deep/top.py, and deep's "also.py" works
// although the line before it is bad.
TEST_F(DiscoveryTest, FaultyIgnoreLinesBelowTheRootAreSkipped) {
  TempTree tree;
  tree.write(".ignore", "top.py\nfoo\\\n");
  tree.write("deep/.ignore", "bar\\\nalso.py\n");
  // An ignore file that cannot be read is passed over as well.
  tree.mkdir("odd/.ignore");
  for (const char* file :
       {"a.py", "top.py", "deep/also.py", "deep/b.py", "deep/top.py", "odd/c.py"}) {
    tree.write(file, "");
  }
  const Outcome outcome = discover(tree, {tree.root()});
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.files, (std::vector<std::string>{"a.py", "deep/b.py", "odd/c.py"}));
}

// The global excludes file lives in home_. Its first line is bad, yet "skip.py" still applies,
// whether the walk starts at the repository root or in sub below it.
TEST_F(DiscoveryTest, FaultyGlobalExcludesLinesAreSkippedWhereverTheWalkStarts) {
  TempTree tree;
  tree.mkdir(".git");
  tree.write("sub/a.py", "");
  tree.write("sub/skip.py", "");
  // This is the location read when no .gitconfig names another excludes file.
  home_.write(".config/git/ignore", "bad\\\nskip.py\n");
  // Starting in sub means the repository and its global excludes are found from the parent's .git.
  for (const fs::path& root : {tree.root(), tree.path("sub")}) {
    SCOPED_TRACE(root);
    const Outcome outcome = discover(tree, {root});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.files, std::vector<std::string>{"sub/a.py"});
  }
}

#ifndef _WIN32  // file modes and other users
// An unreadable directory below the root stops discovery with an error that names that directory
// and EACCES (os error 13); it is not skipped.
TEST_F(DiscoveryTest, UnreadableDirectory) {
  TempTree tree;
  tree.write("ok/a.py", "");
  tree.write("locked/a.py", "");
  // The modes are set outright so the test does not depend on the umask.
  fs::permissions(tree.root(), fs::perms::all);
  fs::permissions(tree.path("ok"), fs::perms::all);
  fs::permissions(tree.path("locked"), fs::perms::none);
  // Returns only the error text, so the same lambda serves whether it runs as this user or as
  // another.
  const auto walk = [this, &tree] { return discover(tree, {tree.root()}).error; };
  // Root passes permission checks, so the walk runs as an unprivileged user there.
  const std::optional<std::string> error =
      ::geteuid() == 0 ? testing::run_as_user(testing::kNobody, walk) : walk();
  // Access is given back before any assertion can end the test, so the locked directory can still
  // be entered and removed afterwards.
  fs::permissions(tree.path("locked"), fs::perms::owner_all);
  // run_as_user gives no value when it could not switch users.
  ASSERT_TRUE(error.has_value()) << "could not switch to an unprivileged user";
  EXPECT_EQ(*error,
            "failed while discovering files: " + util::path_text(tree.path("locked")) +
                ": Permission denied (os error 13)");
}
#endif

#ifdef _WIN32
// Creates the file `path` holding `text`; false when the system refuses the name.
bool write_wide(const fs::path& path, std::string_view text) {
  // CREATE_NEW fails when the name already exists, and a share mode of 0 keeps others out while
  // the file is written.
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A refused name, such as one the file system will not store, makes this return false, which
  // callers assert against.
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // The handle is closed before returning, so discovery can later open the file.
  CloseHandle(file);
  return ok;
}

// On Windows an entry is hidden also when it carries the system's hidden attribute: such a file
// or directory is passed over like a dot name unless hidden entries are asked for.
TEST_F(DiscoveryTest, TheHiddenAttributeHidesLikeALeadingDot) {
  TempTree tree;
  tree.write("shown.py", "");
  const fs::path file = tree.write("marked.py", "");
  const fs::path dir = tree.mkdir("marked_dir");
  tree.write("marked_dir/inner.py", "");
  // SetFileAttributesW returns zero on failure, so a nonzero result means the attribute was set.
  ASSERT_NE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_NE(SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  // With hidden off, both the marked file and everything under the marked directory are left out.
  EXPECT_EQ(discover(tree, {tree.root()}).files, std::vector<std::string>{"shown.py"});
  // With hidden on, both come back, in path order.
  EXPECT_EQ(discover(tree, {tree.root()}, {}, true).files,
            (std::vector<std::string>{"marked.py", "marked_dir/inner.py", "shown.py"}));
  // A root is walked whatever it carries.
  EXPECT_EQ(discover(tree, {dir}).files, std::vector<std::string>{"marked_dir/inner.py"});
}

// A name with an unpaired surrogate, of a file or of a directory on the way, shows as U+FFFD,
// and the file found is still the system's own, which opens; two such names that show alike
// stay two files.
TEST_F(DiscoveryTest, NamesWithAnUnpairedSurrogateAreFoundByTheirOwnNames) {
  // The directory and file names below are built from wide strings, so the unpaired surrogates
  // reach the system unchanged.
  TempTree tree;
  const fs::path odd_dir = tree.root() / L"d\xD800";
  // A nonzero result means the directory exists; otherwise the system cannot hold such a name and
  // the test is skipped.
  if (CreateDirectoryW(odd_dir.c_str(), nullptr) == 0) {
    GTEST_SKIP() << "the system made no directory of that name (Wine keeps names in UTF-8)";
  }
  ASSERT_TRUE(write_wide(odd_dir / L"a\xDC00.py", "a = 1\n"));
  ASSERT_TRUE(write_wide(odd_dir / L"plain.py", "p = 1\n"));
  ASSERT_TRUE(write_wide(tree.root() / L"b\xD800.py", "b = 1\n"));
  // Another name that shows the same: a file of its own all the same.
  ASSERT_TRUE(write_wide(tree.root() / L"b\xDC00.py", "c = 1\n"));
  for (const fs::path& root : {tree.root(), odd_dir}) {
    SCOPED_TRACE(util::path_text(root));
    Settings settings;
    // Called directly rather than through discover, so the returned paths can be opened as they
    // are.
    auto found = discover_python_files({root}, settings, tree.root(), IgnoreFiles::Use, user_);
    ASSERT_TRUE(found) << found.error().message;
    std::vector<std::string> shown;
    for (const fs::path& path : found->sources) {
      shown.push_back(*relative_below(path, tree.root()));
      // The read succeeds only if the returned path is the system's own name, not its replaced
      // display text.
      auto text = platform::read_regular_file(path, kAnySize);
      EXPECT_TRUE(text) << util::path_text(path);
    }
    const std::vector<std::string> below_odd = {"d\uFFFD/a\uFFFD.py", "d\uFFFD/plain.py"};
    if (root == odd_dir) {
      EXPECT_EQ(shown, below_odd);
    } else {
      // The two "b" files come first: "b" sorts before "d", and their shown names are equal.
      EXPECT_EQ(shown,
                (std::vector<std::string>{"b\uFFFD.py", "b\uFFFD.py", below_odd[0], below_odd[1]}));
      // The two names that show alike are still two distinct paths.
      EXPECT_NE(found->sources[0], found->sources[1]);
    }
  }
}
#endif

// Discovery hands over the ignore files and git files its walks read, once each and in path
// order, and none that a walk did not read (in a directory it skips, or missing).
TEST_F(DiscoveryTest, ReportsTheIgnoreAndGitFilesItRead) {
  // wt is a linked worktree. Its .git file points to gitdir, whose commondir names main.git, and
  // that repository's info/exclude hides x.py.
  TempTree tree;
  for (const auto& [file, content] : std::vector<std::pair<const char*, const char*>>{
           {"wt/.git", "gitdir: ../gitdir\n"},
           {"gitdir/commondir", "../main.git\n"},
           {"main.git/info/exclude", "x.py\n"},
           {"wt/.gitignore", "ignored/\n"},
           {"wt/.ignore", "\n"},
           {"wt/sub/.gitignore", "y.py\n"},
           {"wt/sub/a.py", ""},
           {"wt/ignored/.gitignore", "\n"},
           {"wt/.hidden/.gitignore", "\n"},
       }) {
    // The .gitignore files under ignored and .hidden sit in directories the walk skips, so they
    // must not be reported.
    tree.write(file, content);
  }
  // The "~" in excludesFile is taken from the home directory, so the file read is home_'s global.
  home_.write(".gitconfig", "[core]\n\texcludesFile = ~/global\n");
  home_.write("global", "z.py\n");
  Settings settings;
  // A second root in the same repository reads its files again; they are listed once.
  auto found = discover_python_files(
      {tree.path("wt"), tree.path("wt/sub")}, settings, tree.root(), IgnoreFiles::Use, user_);
  ASSERT_TRUE(found) << found.error().message;
  // First checks that the returned paths are sorted and unique. Then it canonicalises each one, so
  // links in the temporary directory's path do not matter, and names it relative to the tree or as
  // "~/" under home_. Paths found in neither place are dropped.
  const auto named = [&](const std::vector<fs::path>& paths) {
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
    std::vector<std::string> names;
    for (const fs::path& path : paths) {
      // canonical needs the path to exist, which holds for a file that discovery actually read.
      const fs::path canonical = fs::canonical(path);
      if (auto below = relative_below(canonical, fs::canonical(tree.root()))) {
        names.push_back(*below);
      } else if (auto in_home = relative_below(canonical, fs::canonical(home_.root()))) {
        names.push_back("~/" + *in_home);
      }  // else an ignore file above the tree, which is the machine's own
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // wt/sub/.gitignore is read by both roots but appears once. The files under ignored and .hidden
  // are absent because those directories were skipped.
  EXPECT_EQ(named(found->reads.ignore_files),
            (std::vector<std::string>{"main.git/info/exclude",
                                      "wt/.gitignore",
                                      "wt/.ignore",
                                      "wt/sub/.gitignore",
                                      "~/global"}));
  // The git files read are the .git file, commondir and the home .gitconfig; main.git/info/exclude
  // counts as an ignore file instead.
  EXPECT_EQ(named(found->reads.git_files),
            (std::vector<std::string>{"gitdir/commondir", "wt/.git", "~/.gitconfig"}));
}

// is_path_excluded tests one path against the patterns. It treats an existing directory as a
// directory and anything else, including a missing path, as a file.
TEST_F(DiscoveryTest, PathExcluded) {
  TempTree tree;
  tree.write("build/x.py", "");
  tree.mkdir("gen");
  Settings settings;
  settings.exclude = {"build/", "gen/", "!build/keep.py"};
  struct Case {
    fs::path path;
    bool expected;
  };
  const Case cases[] = {
      {tree.path("build/x.py"), true},
      {tree.path("build/keep.py"), false},  // need not exist; counts as a file
      {tree.path("gen"), true},             // a directory, so "gen/" applies
      {tree.path("src/gen"), false},        // missing, so tested as a file
      {tree.path("src/a.py"), false},
      {"/elsewhere/build/x.py", false},
      {tree.root(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The result carries either a value or an error, so the value is asserted present before it is
    // read.
    auto excluded = is_path_excluded(c.path, settings, tree.root());
    ASSERT_TRUE(excluded);
    EXPECT_EQ(*excluded, c.expected);
  }
  // An invalid pattern gives an error with its code rather than an answer of false.
  settings.exclude = {"[b-a]"};
  auto invalid = is_path_excluded(tree.path("x.py"), settings, tree.root());
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().code, DiscoveryError::InvalidExcludePattern);
}

// Source names end in ".py" or ".pyi" in lowercase with something before the dot. "..py" counts,
// while ".py" alone, "x." and "py" do not, and a trailing separator on "a.py/" does not stop the
// match.
TEST_F(DiscoveryTest, PythonSourceNames) {
  struct Case {
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"a.py", true},
      {"a.pyi", true},
      {"dir/a.tar.py", true},
      {"..py", true},
      {".py", false},
      {"x.PY", false},
      {"x.py~", false},
      {"x.pyw", false},
      {"py", false},
      {"x.", false},
      {"/", false},
      {"a.py/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_python_source(c.path), c.expected);
  }
}

}  // namespace
}  // namespace tawn::config
