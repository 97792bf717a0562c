// Files that are not regular files where tawn reads one: a FIFO or a link to an endless device,
// and standard input left non-blocking. POSIX only: Windows directory trees hold neither.
#ifndef _WIN32
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn {
namespace {

using testing::ProcessResult;
using testing::RunOptions;
using testing::TempTree;

// How a file that tawn reads is replaced: a FIFO nobody writes to blocks a plain open for ever;
// /dev/zero never ends, so a plain read fills memory.
enum class Special { Fifo, ZeroLink };

const Special kSpecials[] = {Special::Fifo, Special::ZeroLink};

const char* name_of(Special special) {
  return special == Special::Fifo ? "FIFO" : "link to /dev/zero";
}

class IrregularFilesTest : public ::testing::Test {
 protected:
  IrregularFilesTest() {
    tree_.write("sub/a.py", "x = 1\n");
    home_.mkdir(".config");
  }

  // Puts `special` at `relative` in `tree`, its parents created.
  static void plant(const TempTree& tree, Special special, const std::string& relative) {
    const std::filesystem::path path = tree.path(relative);
    std::filesystem::create_directories(path.parent_path());
    if (special == Special::Fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << relative;
    } else {
      tree.symlink("/dev/zero", relative);
    }
  }

  // Runs tawn in `dir` below the tree with the home directory of the test. A hang or a run
  // out of memory ends in time and fails the expectations.
  ProcessResult run(const std::string& dir, const std::vector<std::string>& args) const {
    RunOptions options;
    options.cwd = tree_.path(dir);
    options.env = {{"HOME", util::path_text(home_.root())}, {"XDG_CONFIG_HOME", std::nullopt}};
    options.timeout = std::chrono::seconds(20);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory alone is larger
    options.address_space_limit = std::uint64_t{1} << 30;
#endif
    return testing::run_tawn(args, options);
  }

  static void expect_error(const ProcessResult& result, const std::string& message) {
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + message + "\n");
    EXPECT_EQ(result.exit_code, 2);
  }

  // The tree again, for the cases' files, with the file system's own separators.
  std::string in_tree(const std::string& relative) const {
    return util::path_text(tree_.path(relative));
  }

  TempTree tree_;
  TempTree home_;
};

// The ignore files of the walk root's parents end discovery when unreadable; those met from
// the root down only lose their rules.
TEST_F(IrregularFilesTest, IgnoreFileThatIsNotARegularFile) {
  struct Case {
    const char* name;
    const char* git;      // a ".git" directory here, when not null
    const char* special;  // the ignore file
    const char* dir;      // where tawn runs on "."
    bool fatal;
  };
  const Case cases[] = {
      {"parent .ignore", nullptr, ".ignore", "sub", true},
      {"parent .gitignore", ".git", ".gitignore", "sub", true},
      {"exclude file of the repository above", ".git", ".git/info/exclude", "sub", true},
      {"walked .ignore", nullptr, ".ignore", "", false},
      {"walked .gitignore", ".git", ".gitignore", "", false},
      {"exclude file of the walked repository", ".git", ".git/info/exclude", "", false},
      {"global excludes file", ".git", "", "", false},
  };
  for (const Special special : kSpecials) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + name_of(special));
      std::filesystem::remove_all(tree_.path(".git"));
      std::filesystem::remove(tree_.path(".ignore"));
      std::filesystem::remove(tree_.path(".gitignore"));
      std::filesystem::remove(home_.path(".config/git/ignore"));
      if (c.git != nullptr) {
        tree_.mkdir(c.git);
      }
      if (*c.special != '\0') {
        plant(tree_, special, c.special);
      } else {
        plant(home_, special, ".config/git/ignore");
      }
      const ProcessResult result = run(c.dir, {"--no-config", "--list-files", "."});
      if (c.fatal) {
        expect_error(result,
                     "failed to discover Python files: failed while discovering files: " +
                         in_tree(c.special) + ": not a regular file");
      } else {
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.out, "sub/a.py\n");
        EXPECT_EQ(result.exit_code, 0) << result.err;
      }
    }
  }
}

// The user's git configuration and the repository's pointers only add patterns: what cannot be
// read counts as absent.
TEST_F(IrregularFilesTest, GitConfigurationThatIsNotARegularFileCountsAsAbsent) {
  struct Case {
    const char* name;
    bool in_home;
    const char* special;
  };
  const Case cases[] = {
      {"~/.gitconfig", true, ".gitconfig"},
      {"~/.config/git/config", true, ".config/git/config"},
      {".git file", false, ".git"},
      {"commondir", false, ".git/commondir"},
  };
  for (const Special special : kSpecials) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + name_of(special));
      std::filesystem::remove_all(tree_.path(".git"));
      std::filesystem::remove_all(home_.path(".config/git"));
      std::filesystem::remove(home_.path(".gitconfig"));
      if (c.in_home || std::string(c.special) != ".git") {
        tree_.mkdir(".git");
      }
      plant(c.in_home ? home_ : tree_, special, c.special);
      const ProcessResult result = run("", {"--no-config", "--list-files", "."});
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.out, "sub/a.py\n");
      EXPECT_EQ(result.exit_code, 0) << result.err;
    }
  }
}

TEST_F(IrregularFilesTest, PyprojectThatIsNotARegularFile) {
  struct Case {
    const char* name;
    const char* dir;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"found upward", "sub", {"--list-files", "."}},
      {"in the given project root", "", {"--project-root", ".", "--list-files", "."}},
  };
  for (const Special special : kSpecials) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + name_of(special));
      std::filesystem::remove(tree_.path("pyproject.toml"));
      plant(tree_, special, "pyproject.toml");
      expect_error(run(c.dir, c.args),
                   "failed to load configuration: failed to read configuration \"" +
                       in_tree("pyproject.toml") + "\": not a regular file");
    }
  }
}

TEST_F(IrregularFilesTest, BaselineThatIsNotARegularFile) {
  for (const Special special : kSpecials) {
    std::filesystem::remove(tree_.path("debt.json"));
    plant(tree_, special, "debt.json");
    for (const char* option : {"--baseline", "--baseline-status", "--prune-baseline"}) {
      SCOPED_TRACE(std::string(option) + ", " + name_of(special));
      expect_error(run("", {"--no-config", option, "debt.json"}),
                   "failed to load baseline: failed to read baseline \"debt.json\": not a regular "
                   "file");
    }
  }
}

// Editors and runtimes may hand over standard input non-blocking; the source arrives later.
TEST_F(IrregularFilesTest, NonBlockingStandardInputIsWaitedFor) {
  RunOptions options;
  options.cwd = tree_.root();
  options.stdin_text = "def f(a):\n    return a\n";
  options.stdin_nonblocking = true;
  options.stdin_delay = std::chrono::milliseconds(300);
  options.timeout = std::chrono::seconds(20);
  const ProcessResult result =
      testing::run_tawn({"--no-config", "--stdin-path", "sub/v.py", "--json"}, options);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("\"virtual_source\": \"sub/v.py\""), std::string::npos) << result.out;
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace tawn
#endif
