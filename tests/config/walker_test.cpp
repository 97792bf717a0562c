/*
 * Exercises the directory walk and its single-path counterpart, would_walk_skip, on temporary
 * trees. Each test writes ignore files (.gitignore, .ignore, a repository's info/exclude, global
 * excludes) and empty sources. It then builds a WalkConfig with configure_walk_builder and
 * compares what walk_tree yields, or what would_walk_skip answers, with the expected relative
 * paths. user_ points at the fixture's home_ tree, so global git settings are read only from
 * there, and a test may change user_ before its next walk.
 */
#include "config/walker.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/discovery.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn::config {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// The user's git configuration lives in `home_`, never in the tester's own home.
class WalkerTest : public ::testing::Test {
 protected:
  // Every file and link that a walk from `root` yields, relative to it and sorted.
  std::vector<std::string> walked(const fs::path& root, bool use_ignore_files = true) const {
    // The second argument is the flag the would-skip tests pass as hidden. false keeps dot-named
    // entries out of the walk, which is why the ignore files themselves never show up in the
    // results.
    const WalkConfig config = configure_walk_builder(
        root, false, use_ignore_files ? IgnoreFiles::Use : IgnoreFiles::Skip, user_);
    std::vector<std::string> out;
    // The empty filter prunes nothing. The callback keeps every entry that is not a directory, so
    // links, including links to directories, are counted.
    auto result = walk_tree(config, {}, [&out](const WalkEntry& entry) {
      if (entry.type != EntryType::Directory) {
        out.emplace_back(entry.relative);
      }
    });
    // The streamed message is evaluated only when the check fails, so error() is read only on a
    // failed result. A failure is recorded, but the partial list is still returned.
    EXPECT_TRUE(result) << result.error().message;
    // The walk's order is not part of what is tested, so the list is sorted before it is compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  TempTree home_;
  // The second field, which the worktree test sets as xdg_config_home, starts empty. The default
  // global excludes file is therefore home_'s .config/git/ignore.
  UserDirectories user_{util::path_text(home_.root()), {}};
};

TEST_F(WalkerTest, IgnoreSourcesAndPrecedence) {
  TempTree tree;
  tree.write(".ignore", "above.py\n");  // outside the repository, still honoured
  // Creating info/exclude also creates repo/.git, which makes repo a repository; the git sources
  // need one.
  tree.write("repo/.git/info/exclude", "excluded.py\n");
  // /rooted.py is anchored to repo, so only repo/rooted.py matches it and sub/rooted.py survives.
  tree.write("repo/.gitignore", "gen/\n*.log.py\n/rooted.py\n*.tmp.py\n");
  // This negation in the deeper file overrides the parent's *.tmp.py, but only for keep.tmp.py.
  tree.write("repo/sub/.gitignore", "!keep.tmp.py\n");
  // The .ignore negation brings back.log.py back in over the parent .gitignore's *.log.py.
  tree.write("repo/sub/.ignore", "!back.log.py\n");
  for (const char* file : {"repo/sub/ok.py",
                           "repo/sub/gen/x.py",
                           "repo/sub/a.log.py",
                           "repo/sub/back.log.py",
                           "repo/sub/rooted.py",
                           "repo/rooted.py",
                           "repo/sub/above.py",
                           "repo/sub/excluded.py",
                           "repo/sub/global.py",
                           "repo/sub/x.tmp.py",
                           "repo/sub/keep.tmp.py",
                           "repo/sub/.hidden.py"}) {
    tree.write(file, "");
  }
  home_.write(".config/git/ignore", "global.py\n");
  // Of the eleven files under sub, seven are dropped: gen/x.py (gen/), a.log.py, above.py (the
  // outer .ignore), excluded.py, global.py, x.tmp.py and .hidden.py (hidden). The four kept are
  // ok.py, the two whitelisted files, and the unanchored rooted.py.
  EXPECT_EQ(walked(tree.path("repo/sub")),
            (std::vector<std::string>{"back.log.py", "keep.tmp.py", "ok.py", "rooted.py"}));
  // From repo, the anchored pattern drops repo/rooted.py, so the same four files appear with a
  // sub/ prefix. In the size check below, skipping ignore files leaves ten of sub's files, all but
  // .hidden.py: the four kept plus six.
  EXPECT_EQ(walked(tree.path("repo")),
            (std::vector<std::string>{
                "sub/back.log.py", "sub/keep.tmp.py", "sub/ok.py", "sub/rooted.py"}));
  // Without ignore files only the hidden rule is left.
  EXPECT_EQ(walked(tree.path("repo/sub")).size() + 6, walked(tree.path("repo/sub"), false).size());
}

TEST_F(WalkerTest, GitSourcesNeedARepository) {
  TempTree tree;
  tree.write("plain/.gitignore", "a.py\n");
  tree.write("plain/.ignore", "b.py\n");
  tree.write("plain/a.py", "");
  tree.write("plain/b.py", "");
  home_.write(".config/git/ignore", "a.py\n");
  // plain has no .git, so it is not a repository. Its .gitignore and the global excludes that name
  // a.py are not applied, while .ignore still removes b.py.
  EXPECT_EQ(walked(tree.path("plain")), std::vector<std::string>{"a.py"});
}

TEST_F(WalkerTest, GitFileAndConfiguredGlobalExcludes) {
  TempTree tree;
  // A linked worktree: ".git" is a file naming the git dir, whose commondir holds info/exclude.
  tree.write("main/.git/info/exclude", "from_exclude.py\n");
  // commondir is read relative to the worktree's git dir, so ../.. from main/.git/worktrees/w
  // leads back to main/.git and its info/exclude.
  tree.write("main/.git/worktrees/w/commondir", "../..\n");
  // The gitdir line holds the absolute text of that directory. Here wt/.git is a file, not a
  // directory, yet wt still counts as a repository.
  tree.write("wt/.git", "gitdir: " + util::path_text(tree.path("main/.git/worktrees/w")) + "\n");
  for (const char* file : {"wt/from_exclude.py", "wt/from_global.py", "wt/kept.py"}) {
    tree.write(file, "");
  }
  // The value of core.excludesFile is quoted because it contains a space. It begins with ~, which
  // is expanded against home_, and ends with a # comment that must not become part of the path.
  // The [user] section before it is passed over.
  home_.write(".gitconfig",
              "[user]\n  name = x\n[core]\n  excludesFile = \"~/my ignores\"  # comment\n");
  home_.write("my ignores", "from_global.py\n");
  home_.write(".config/git/ignore", "kept.py\n");  // not used: the setting wins
  // from_exclude.py is dropped by the common exclude file and from_global.py by the configured
  // excludes file. kept.py is named only by the default file, which the setting displaces.
  EXPECT_EQ(walked(tree.path("wt")), std::vector<std::string>{"kept.py"});

  // XDG_CONFIG_HOME moves the default file.
  TempTree xdg;
  xdg.write("git/ignore", "kept.py\n");
  user_.xdg_config_home = util::path_text(xdg.root());
  // Emptying .gitconfig removes the excludesFile setting, so from_global.py comes back. The
  // default file under the new XDG directory names kept.py, and the exclude file still drops
  // from_exclude.py.
  home_.write(".gitconfig", "");
  EXPECT_EQ(walked(tree.path("wt")), std::vector<std::string>{"from_global.py"});
}

TEST_F(WalkerTest, LinksAreYieldedButNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine cannot create symbolic links";
#endif
  TempTree tree;
  tree.write("real/a.py", "");
  tree.symlink("real", "root/dirlink");
  tree.symlink("../real/a.py", "root/filelink.py");
  // loop points back at root itself, so a walk that followed directory links would never end here.
  tree.symlink("../root", "root/loop");
  // Only the three links appear. None is followed, so neither a.py through dirlink nor anything
  // under loop is listed, and real lies outside root.
  EXPECT_EQ(walked(tree.path("root")),
            (std::vector<std::string>{"dirlink", "filelink.py", "loop"}));
}

TEST_F(WalkerTest, FilterPrunesDirectories) {
  TempTree tree;
  tree.write("a/x.py", "");
  tree.write("b/y.py", "");
  // Here walk_tree is called directly so that a filter can be passed and directories are collected
  // too.
  WalkConfig config = configure_walk_builder(tree.root(), false, IgnoreFiles::Use, user_);
  std::vector<std::string> seen;
  auto result = walk_tree(
      config,
      [](const WalkEntry& entry) { return entry.name != "a"; },
      [&seen](const WalkEntry& entry) { seen.emplace_back(entry.relative); });
  ASSERT_TRUE(result);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "b/y.py"}));
}

TEST_F(WalkerTest, WouldSkipAnswersAsTheWalk) {
  TempTree tree;
  // An empty .git directory makes repo a repository, so its .gitignore applies.
  tree.mkdir("repo/.git");
  tree.write("repo/.gitignore", "gen/\nskip.py\n");
  tree.write("repo/pkg/.ignore", "!skip.py\nlocal.py\n");
  for (const char* file : {"repo/pkg/a.py",
                           "repo/pkg/skip.py",
                           "repo/skip.py",
                           "repo/gen/g.py",
                           "repo/pkg/local.py",
                           "repo/.venv/v.py",
                           "repo/pkg/.h/h.py",
                           "repo/gen/.x.py"}) {
    tree.write(file, "");
  }
  // hidden is the second argument of configure_walk_builder; when it is true, dot-named paths are
  // walked.
  struct Case {
    const char* target;
    bool is_dir;
    bool hidden;
    SkipReason expected;
  };
  const Case cases[] = {
      {"pkg/a.py", false, false, SkipReason::None},
      {"pkg/skip.py", false, false, SkipReason::None},  // whitelisted by the deeper .ignore
      {"skip.py", false, false, SkipReason::IgnoreFile},
      {"gen", true, false, SkipReason::IgnoreFile},
      {"gen", false, false, SkipReason::None},  // "gen/" only matches directories
      {"gen/g.py", false, false, SkipReason::IgnoreFile},
      {"gen/.x.py", false, false, SkipReason::IgnoreFile},  // the directory is met first
      {"pkg/local.py", false, false, SkipReason::IgnoreFile},
      {".venv/v.py", false, false, SkipReason::Hidden},
      {".venv/v.py", false, true, SkipReason::None},
      {"pkg/.h/h.py", false, false, SkipReason::Hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Each case builds its own config because the hidden flag differs from case to case.
    const WalkConfig config =
        configure_walk_builder(tree.path("repo"), c.hidden, IgnoreFiles::Use, user_);
    // target is relative to the walk root, and is_dir says which kind of entry to judge.
    auto answer = would_walk_skip(config, c.target, c.is_dir);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, c.expected);
  }
  // The answer agrees with a real walk for every file of the tree.
  for (const bool hidden : {false, true}) {
    const WalkConfig config =
        configure_walk_builder(tree.path("repo"), hidden, IgnoreFiles::Use, user_);
    std::vector<std::string> reached;
    // This walk collects directories as well as files, so the answers for directories are compared
    // too.
    ASSERT_TRUE(walk_tree(
        config, {}, [&reached](const WalkEntry& entry) { reached.emplace_back(entry.relative); }));
    // recursive_directory_iterator lists every entry, including those below directories the walk
    // prunes. Those descendants must therefore answer with a skip reason.
    for (const auto& entry : fs::recursive_directory_iterator(tree.path("repo"))) {
      const std::string relative = *relative_below(entry.path(), tree.path("repo"));
      // The prefix test drops only the entries inside .git; the .git entry itself is still
      // compared.
      if (relative.rfind(".git/", 0) == 0) {
        continue;
      }
      auto answer = would_walk_skip(config, relative, entry.is_directory());
      ASSERT_TRUE(answer);
      const bool was_reached = std::find(reached.begin(), reached.end(), relative) != reached.end();
      // A path is reached exactly when would_walk_skip answers SkipReason::None.
      EXPECT_EQ(*answer == SkipReason::None, was_reached) << relative;
    }
  }
}

// The single-path question reads every ignore file as the walk does: a faulty line met from the
// root down, or in the global excludes file, is dropped; a faulty file of the root's parents
// fails both the same way.
TEST_F(WalkerTest, WouldSkipReadsIgnoreFilesAsTheWalk) {
  TempTree tree;
  tree.mkdir(".git");
  // The escaped text gives a first line that ends in a lone backslash, a glob that cannot be
  // parsed, followed by a valid pattern.
  tree.write(".gitignore", "bad\\\ngen.py\n");
  tree.write("pkg/.ignore", "bad\\\nlocal.py\n");
  // A directory named .gitignore sits where a file is expected and cannot be read as one.
  tree.mkdir("odd/.gitignore");  // cannot be read
  home_.write(".config/git/ignore", "bad\\\nglobal.py\n");
  for (const char* file : {"gen.py", "pkg/a.py", "pkg/local.py", "pkg/global.py", "odd/a.py"}) {
    tree.write(file, "");
  }
  // Each root is checked entry by entry. The walk and the single-path answer must either both
  // succeed and agree, or both fail with the same IgnoreFile error. The expected text names the
  // root .gitignore, which is a parent's file only when the root is pkg.
  for (const fs::path& root : {tree.root(), tree.path("pkg")}) {
    SCOPED_TRACE(root);
    const WalkConfig config = configure_walk_builder(root, false, IgnoreFiles::Use, user_);
    std::vector<std::string> reached;
    auto walked_tree = walk_tree(
        config, {}, [&reached](const WalkEntry& entry) { reached.emplace_back(entry.relative); });
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string relative = *relative_below(entry.path(), root);
      auto answer = would_walk_skip(config, relative, entry.is_directory());
      // ASSERT stops the test at the first path where one of the two succeeds and the other fails.
      ASSERT_EQ(answer.has_value(), walked_tree.has_value()) << relative;
      if (!answer) {
        EXPECT_EQ(answer.error().code, WalkError::IgnoreFile);
        EXPECT_EQ(answer.error().message, walked_tree.error().message);
        EXPECT_EQ(answer.error().message,
                  util::path_text(tree.path(".gitignore")) +
                      ": line 1: error parsing glob 'bad\\': dangling '\\'");
        continue;
      }
      const bool was_reached = std::find(reached.begin(), reached.end(), relative) != reached.end();
      EXPECT_EQ(*answer == SkipReason::None, was_reached) << relative;
    }
  }
  // From the tree root, the lines after each faulty one still take effect: gen.py from .gitignore,
  // local.py from pkg/.ignore and global.py from the global excludes file.
  const WalkConfig config = configure_walk_builder(tree.root(), false, IgnoreFiles::Use, user_);
  for (const char* skipped : {"gen.py", "pkg/local.py", "pkg/global.py"}) {
    auto answer = would_walk_skip(config, skipped, false);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, SkipReason::IgnoreFile) << skipped;
  }
}

#ifdef _WIN32
// Below a directory whose name has an unpaired surrogate, the walk reads the ignore files and
// lists the subdirectories that are really there, though it shows the name with U+FFFD.
TEST_F(WalkerTest, IgnoreFilesBelowANameWithAnUnpairedSurrogateAreRead) {
  TempTree tree;
  tree.mkdir(".git");
  // The wide literal ends in a high surrogate with no low surrogate after it.
  const fs::path odd = tree.root() / L"d\xD800";
  // CreateDirectoryW returns zero on failure. Where the system will not make such a name, the test
  // is skipped rather than failed.
  if (CreateDirectoryW(odd.c_str(), nullptr) == 0) {
    GTEST_SKIP() << "the system made no directory of that name (Wine keeps names in UTF-8)";
  }
  fs::create_directory(odd / "sub");
  for (const char* name : {".gitignore", "skip.py", "keep.py", "sub/deep.py"}) {
    // Only .gitignore, whose name starts with a dot, gets content, the line skip.py; the other
    // files are left empty.
    std::ofstream(odd / name) << (name[0] == '.' ? "skip.py\n" : "");
  }
  // keep.py and sub/deep.py appear and skip.py does not. So the .gitignore below the odd name was
  // read and sub was listed, with U+FFFD shown in place of the surrogate.
  EXPECT_EQ(walked(tree.root()),
            (std::vector<std::string>{"d\uFFFD/keep.py", "d\uFFFD/sub/deep.py"}));
}
#endif

}  // namespace
}  // namespace tawn::config
