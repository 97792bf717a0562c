// Files that tawn cannot read as it reads a plain regular file: a FIFO or a link to an endless
// device, a file far larger than memory, a file another process holds a lease on, and standard
// input left non-blocking. POSIX only: Windows directory trees hold none of the first two, and
// the others are made with POSIX calls.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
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

  // A run in `dir` below the tree with the home directory of the test. A hang or a run out
  // of memory ends in time and fails the expectations.
  RunOptions options_in(const std::string& dir) const {
    RunOptions options;
    options.cwd = tree_.path(dir);
    options.env = {{"HOME", util::path_text(home_.root())}, {"XDG_CONFIG_HOME", std::nullopt}};
    options.timeout = std::chrono::seconds(20);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory alone is larger
    options.address_space_limit = std::uint64_t{1} << 30;
#endif
    return options;
  }

  // Runs tawn with `options_in(dir)`.
  ProcessResult run(const std::string& dir, const std::vector<std::string>& args) const {
    return testing::run_tawn(args, options_in(dir));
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
    for (const char* option : {"--baseline", "--baseline-status"}) {
      SCOPED_TRACE(std::string(option) + ", " + name_of(special));
      expect_error(run("", {"--no-config", option, "debt.json"}),
                   "failed to load baseline: failed to read baseline \"debt.json\": not a regular "
                   "file");
    }
    // The file to rewrite is refused before the scan, so the FIFO's writer is never met.
    SCOPED_TRACE(std::string("--prune-baseline, ") + name_of(special));
    expect_error(run("", {"--no-config", "--prune-baseline", "debt.json"}),
                 special == Special::Fifo
                     ? "--prune-baseline destination is not a regular file: debt.json"
                     : "--prune-baseline destination is a link to something other than a file: "
                       "debt.json");
  }
}

// Whether the child `pid` is still running, looked at for a while so that a child released
// just now has time to end.
bool still_running(pid_t pid) {
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A writer opening a FIFO waits for a reader. tawn reads no FIFO, so it must not be the reader
// that releases it, whichever file the FIFO stands for.
TEST_F(IrregularFilesTest, WriterWaitingOnAFifoStaysBlocked) {
  struct Case {
    const char* name;
    const char* fifo;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"source", "sub/f.py", {"--no-config", "sub/a.py", "sub/f.py"}},
      {"source under --suppression-status",
       "sub/f.py",
       {"--no-config", "--suppression-status", "sub/a.py", "sub/f.py"}},
      {"ignore file", ".ignore", {"--no-config", "--list-files", "."}},
      {"pyproject.toml", "pyproject.toml", {"--list-files", "."}},
      {"baseline", "debt.json", {"--no-config", "--baseline", "debt.json", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plant(tree_, Special::Fifo, c.fifo);
    const std::string fifo = in_tree(c.fifo);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ::_exit(0);
    }
    // Time for the writer to reach its open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ProcessResult result = run("", c.args);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(still_running(writer)) << "tawn opened the FIFO " << fifo;
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    std::filesystem::remove(tree_.path(c.fifo));
  }
}

// Network and shared file systems let a client hold a lease on a file; an open elsewhere asks
// for it back and, when it may not block, fails at once. tawn waits for the lease instead of
// failing the run.
TEST_F(IrregularFilesTest, LeasedFileIsReadOnceTheLeaseIsBroken) {
  struct Case {
    const char* name;
    const char* file;
    const char* content;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"source", "sub/a.py", "x = 1\n", {"--no-config", "sub/a.py"}},
      {"pyproject.toml", "pyproject.toml", "[tool.tawn]\n", {"--list-files", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = util::path_text(tree_.write(c.file, c.content));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      // The lease is broken by a signal, taken here as it comes rather than as its action.
      sigset_t broken;
      sigemptyset(&broken);
      sigaddset(&broken, SIGIO);
      ::sigprocmask(SIG_BLOCK, &broken, nullptr);
      const int fd = ::open(file.c_str(), O_RDONLY);
      const int taken = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
      static_cast<void>(::write(ready[1], &taken, sizeof taken));
      if (taken != 0) {
        ::_exit(1);
      }
      const timespec limit{30, 0};
      const bool asked = ::sigtimedwait(&broken, nullptr, &limit) == SIGIO;
      // Held a little longer, so that tawn really waits.
      const timespec hold{0, 200'000'000};
      ::nanosleep(&hold, nullptr);
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      ::_exit(asked ? 0 : 2);
    }
    ::close(ready[1]);
    int taken = -1;
    const bool reported = ::read(ready[0], &taken, sizeof taken) == sizeof taken;
    ::close(ready[0]);
    if (!reported || taken != 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
      GTEST_SKIP() << "the scratch file system grants no lease: "
                   << (reported ? std::strerror(taken) : "the holder ended");
    }
    const ProcessResult result = run("", c.args);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lease was never broken";
  }
}

// Makes `path` a sparse file as large as the file system takes, up to 2^62 bytes; false when
// it keeps no holes (every byte would be written) or takes nothing above 8 GiB.
bool make_huge_file(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  constexpr off_t kProbe = off_t{1} << 20;
  struct stat info {};
  bool made = ::ftruncate(fd, kProbe) == 0 && ::fstat(fd, &info) == 0 &&
              static_cast<off_t>(info.st_blocks) * 512 < kProbe;
  if (made) {
    made = false;
    for (off_t size = off_t{1} << 62; !made && size >= (off_t{1} << 33); size /= 2) {
      made = ::ftruncate(fd, size) == 0;
    }
  }
  ::close(fd);
  return made;
}

#define TAWN_MAKE_HUGE_OR_SKIP(path)                                                        \
  if (!make_huge_file(path)) {                                                              \
    GTEST_SKIP() << "the scratch file system holds no sparse file above 8 GiB: " << (path); \
  }

// Each reader refuses a file by its size, before it sizes a buffer by it.
TEST_F(IrregularFilesTest, HugeSourceFailsToRead) {
  TAWN_MAKE_HUGE_OR_SKIP(tree_.path("sub/big.py"));
  for (const char* workers : {"1", "4"}) {
    for (const bool status : {false, true}) {
      SCOPED_TRACE(std::string(workers) + " workers" + (status ? ", suppression status" : ""));
      std::vector<std::string> args = {"--no-config", "--workers", workers, "sub"};
      if (status) {
        args.insert(args.begin(), "--suppression-status");
      }
      expect_error(run("", args), "failed to read " + in_tree("sub/big.py") + ": File too large");
    }
  }
}

// Standard input redirected from a file far larger than a source is refused by its size,
// before its bytes are held.
TEST_F(IrregularFilesTest, HugeStandardInputFailsToRead) {
  TAWN_MAKE_HUGE_OR_SKIP(tree_.path("big.py"));
  const ProcessResult result =
      testing::run_process("/bin/sh",
                           {"-c",
                            "exec \"$0\" --no-config --stdin-path x.py < big.py",
                            util::path_text(testing::tawn_binary())},
                           options_in(""));
  expect_error(result, "failed to read standard input: File too large");
}

TEST_F(IrregularFilesTest, HugePyprojectFailsToLoad) {
  TAWN_MAKE_HUGE_OR_SKIP(tree_.path("pyproject.toml"));
  expect_error(run("sub", {"--list-files", "."}),
               "failed to load configuration: failed to read configuration \"" +
                   in_tree("pyproject.toml") + "\": File too large (os error 27)");
}

TEST_F(IrregularFilesTest, HugeBaselineFailsToLoad) {
  TAWN_MAKE_HUGE_OR_SKIP(tree_.path("debt.json"));
  for (const char* option : {"--baseline", "--baseline-status", "--prune-baseline"}) {
    SCOPED_TRACE(option);
    expect_error(run("", {"--no-config", option, "debt.json"}),
                 "failed to load baseline: failed to read baseline \"debt.json\": File too large");
  }
}

// As git does, an ignore file too large to be one is skipped, wherever it is met.
TEST_F(IrregularFilesTest, HugeIgnoreFileIsSkipped) {
  tree_.mkdir(".git/info");
  struct Case {
    const char* name;
    const char* file;
    const char* dir;     // where tawn runs on "."
    const char* listed;  // every source there
  };
  const Case cases[] = {
      {"walked .gitignore", ".gitignore", "", "sub/a.py\n"},
      {"parent .gitignore", ".gitignore", "sub", "a.py\n"},
      {"walked .ignore", "sub/.ignore", "", "sub/a.py\n"},
      {"exclude file", ".git/info/exclude", "", "sub/a.py\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAWN_MAKE_HUGE_OR_SKIP(tree_.path(c.file));
    const ProcessResult result = run(c.dir, {"--no-config", "--list-files", "."});
    std::filesystem::remove(tree_.path(c.file));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.listed);
    EXPECT_EQ(result.exit_code, 0);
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
