// Discovery with hidden entries on must list exactly the untracked, not ignored Python files
// that git itself lists, on generated repositories.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/discovery.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

#ifdef _WIN32
// On this platform the test is reported as skipped, not as passed.
TEST(GitDifferential, DiscoveryMatchesGitLsFiles) {
  GTEST_SKIP() << "runs git, a host program that cannot be started from inside Wine";
}
#else
namespace tawn::config {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// Names are reused at several depths so that patterns meet both matching and near-miss paths;
// ".hid" is a hidden directory, which settings.hidden lets discovery enter.
const char* const kDirectories[] = {"a", "b", "src", "gen", "dir", "build", "x", ".hid"};
// "gen" and "x" also appear as directory names, so a file and a directory can compete for one
// spot. Names with "#", "!", a space or a double extension test escapes and globbing.
const char* const kFiles[] = {"a.py",
                              "b.py",
                              "keep1.py",
                              "top.py",
                              "x.txt",
                              "#x.py",
                              "gen",
                              "sp ace.py",
                              "m.log.py",
                              "t.pyi",
                              "!bang.py",
                              "x"};
// The pool of ignore lines covers anchors, negation, directory-only patterns, "**", classes,
// escapes, trailing spaces, a comment and a blank line. Several lines appear both plain and
// negated, so a later line can undo an earlier one.
const char* const kPatterns[] = {
    "*.log.py",       "!keep*.py", "/top.py",     "gen/",       "gen",       "a/**/b.py",
    "**/x",           "d?r/",      "[ab]*.py",    "src/a**",    "top.py  ",  "\\#x.py",
    "build/**",       "!build/",   "*.py",        "!a.py",      "b/",        "/src/",
    "**/keep1.py",    "x/*/a.py",  "sp\\ ace.py", "[!a]*.py",   "!**/b.py",  "src/*.py",
    "!/gen/",         ".hid/",     "!.hid",       "\\!bang.py", "# note",    "",
    "[[:alpha:]].py", "*/a.py",    "a/",          "!src/",      "**/gen/**",
};

template <class T, std::size_t N>
const T& pick(std::mt19937& rng, const T (&items)[N]) {
  // N - 1 is the inclusive upper bound, so each element is equally likely.
  return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

bool chance(std::mt19937& rng, int percent) {
  // Draws 0..99 and compares it with percent, so a value of 20 succeeds about one time in five.
  return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
}

std::string random_patterns(std::mt19937& rng) {
  std::string text;
  // Uses one to four pool lines, all ending with the same line end. About one text in five uses
  // CRLF, so carriage returns get tested as well.
  const int count = std::uniform_int_distribution<int>(1, 4)(rng);
  const char* eol = chance(rng, 20) ? "\r\n" : "\n";
  for (int i = 0; i < count; ++i) {
    text += pick(rng, kPatterns);
    text += eol;
  }
  return text;
}

// Builds one repository: a tree of directories and files, ".gitignore" files in some of them,
// an "info/exclude" and a global excludes file found through `home` (and sometimes `xdg`).
void generate(std::mt19937& rng, const TempTree& repo, const TempTree& home, const TempTree& xdg) {
  // Directories are kept as relative paths ending in "/". The root is the empty string, so parent
  // + name + "/" forms a child path.
  std::vector<std::string> directories = {""};
  const int directory_count = std::uniform_int_distribution<int>(3, 10)(rng);
  for (int i = 0; i < directory_count; ++i) {
    const std::string& parent =
        directories[std::uniform_int_distribution<std::size_t>(0, directories.size() - 1)(rng)];
    // A parent with three slashes is not extended, which keeps every directory at most three
    // levels deep.
    if (std::count(parent.begin(), parent.end(), '/') >= 3) {
      continue;
    }
    const std::string directory = parent + pick(rng, kDirectories) + "/";
    // A name already taken by a file is skipped. A name already taken by a directory is pushed
    // again, so that directory gets a second round of files.
    if (fs::exists(repo.path(directory)) && !fs::is_directory(repo.path(directory))) {
      continue;
    }
    repo.mkdir(directory);
    directories.push_back(directory);
  }
  for (const std::string& directory : directories) {
    const int file_count = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int i = 0; i < file_count; ++i) {
      const std::string file = directory + pick(rng, kFiles);
      // An existing file is not rewritten, and a name already used by a directory is left alone.
      if (!fs::exists(repo.path(file))) {
        repo.write(file, "x = 1\n");
      }
    }
    // About 60 percent of directories get their own .gitignore.
    if (chance(rng, 60)) {
      repo.write(directory + ".gitignore", random_patterns(rng));
    }
  }
  // "git init" has already created .git, so info/exclude can always be written.
  repo.write(".git/info/exclude", random_patterns(rng));
  // Each repository uses exactly one global route: core.excludesFile in a .gitconfig pointing
  // below home, the default .config/git/ignore under home, or git/ignore under the XDG directory.
  switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
    case 0:
      home.write(".gitconfig", "[core]\n\texcludesFile = ~/global-ignore\n");
      home.write("global-ignore", random_patterns(rng));
      break;
    case 1:
      home.write(".config/git/ignore", random_patterns(rng));
      break;
    default:
      xdg.write("git/ignore", random_patterns(rng));
      break;
  }
}

// Runs git in the repository with the same home and XDG directory that discovery gets, splits its
// output, and keeps only the names is_python_source accepts.
std::set<std::string> git_untracked_python(const TempTree& repo,
                                           const TempTree& home,
                                           const std::optional<std::string>& xdg) {
  testing::RunOptions options;
  options.cwd = repo.root();
  // GIT_CONFIG_NOSYSTEM keeps any system-wide git configuration out of the comparison.
  options.env = {{"HOME", home.root().native()},
                 {"XDG_CONFIG_HOME", xdg},
                 {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_DIR", std::nullopt},
                 {"GIT_WORK_TREE", std::nullopt}};
  const auto listed = testing::run_process(
      "/usr/bin/git", {"ls-files", "--others", "--exclude-standard", "-z"}, options);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  std::set<std::string> files;
  std::size_t start = 0;
  // With -z, names are separated by NUL and not quoted, so names such as "sp ace.py" arrive as
  // they are.
  while (start < listed.out.size()) {
    const auto end = listed.out.find('\0', start);
    const std::string file = listed.out.substr(start, end - start);
    if (is_python_source(file)) {
      files.insert(file);
    }
    // A last name with no trailing NUL is still taken: find returns npos, substr reads to the end,
    // and the loop stops.
    start = end == std::string::npos ? listed.out.size() : end + 1;
  }
  return files;
}

TEST(GitDifferential, DiscoveryMatchesGitLsFiles) {
  if (!fs::exists("/usr/bin/git")) {
    GTEST_SKIP() << "git is not installed";
  }
  // The sixty fixed seeds make each generated repository reproducible, and the trace names the
  // seed of any failing one.
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TempTree repo;
    TempTree home;
    TempTree xdg;
    const testing::RunOptions init_options{
        repo.root(), std::nullopt, {{"HOME", home.root().native()}}};
    ASSERT_EQ(testing::run_process("/usr/bin/git", {"init", "-q", "."}, init_options).exit_code, 0);
    generate(rng, repo, home, xdg);
    // XDG_CONFIG_HOME is passed only when the generator wrote under it. Otherwise git gets no
    // value for it, and discovery gets an empty string.
    const std::optional<std::string> xdg_value =
        fs::exists(xdg.path("git/ignore")) ? std::optional<std::string>(xdg.root().native())
                                           : std::nullopt;
    const std::set<std::string> expected = git_untracked_python(repo, home, xdg_value);

    const UserDirectories user{home.root().native(), xdg_value.value_or(std::string{})};
    Settings settings;
    // Hidden entries are allowed because git lists untracked dot files too, such as those under
    // .hid.
    settings.hidden = true;
    auto found =
        discover_python_files({repo.root()}, settings, repo.root(), IgnoreFiles::Use, user);
    ASSERT_TRUE(found) << found.error().message;
    std::set<std::string> actual;
    for (const fs::path& path : found->sources) {
      // Discovered paths are absolute. relative_below turns them into repository-relative names
      // like the ones git prints, and dereferencing it assumes each source lies below the root.
      actual.insert(*relative_below(path, repo.root()));
    }
    EXPECT_EQ(actual, expected);
  }
}

}  // namespace
}  // namespace tawn::config
#endif
