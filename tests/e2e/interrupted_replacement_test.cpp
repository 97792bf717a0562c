// A stop while a report or baseline is being replaced; the run is held by tracing it, which
// only Linux offers in this form.
#ifdef __linux__
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sample_sources.h"
#include "support/ending_signals.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn {
namespace {

namespace fs = std::filesystem;
using testing::entry_names;
using testing::read_file;
using testing::TempTree;

constexpr int kCannotTrace = 125;

// Starts tawn with `args` in `cwd` under this process's trace, with no core files and the
// standard streams on /dev/null. Returns the child once it is stopped after its exec.
std::optional<pid_t> start_traced(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> words = {testing::tawn_binary().string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (::chdir(cwd.c_str()) != 0 || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      ::_exit(kCannotTrace);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kCannotTrace) {
      ADD_FAILURE() << "tawn did not start, wait status " << status;
    }
    return std::nullopt;
  }
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options)) != 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
  }
  return child;
}

// Lets the traced `child` run from one system-call stop to the next until `reached` says it
// is held where the test wants it. False when the child ended first; its wait status is then
// in `status`.
template <class Reached>
bool run_until(pid_t child, int& status, Reached reached) {
  int pending_signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(pending_signal));
    pending_signal = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
      return false;
    }
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) >
              0 &&
          reached(info)) {
        return true;
      }
    } else if (status >> 16 == 0) {
      // A signal on its way to the child, not a tracing event: it must still arrive.
      pending_signal = WSTOPSIG(status);
    }
  }
}

// Held as its main thread asks to flush a file to storage: a replacement whose content is
// written and not yet in place, as on a slow disk.
bool run_until_flush(pid_t child, int& status) {
  return run_until(child, status, [](const __ptrace_syscall_info& info) {
    return info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_fsync;
  });
}

// Held as an exclusive create (the temporary sibling's) has just returned: the file exists
// and is not yet armed for removal, as when a stop comes right after the call.
bool run_until_created(pid_t child, int& status) {
  bool creating = false;
  return run_until(child, status, [&creating](const __ptrace_syscall_info& info) {
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      creating = info.entry.nr == SYS_openat && (info.entry.args[2] & O_EXCL) != 0;
      return false;
    }
    return info.op == PTRACE_SYSCALL_INFO_EXIT && creating;
  });
}

// Held as the exclusive create of the temporary sibling is asked for, before it is made: the
// destination was validated and the scan is over.
bool run_until_creating(pid_t child, int& status) {
  return run_until(child, status, [](const __ptrace_syscall_info& info) {
    return info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_openat &&
           (info.entry.args[2] & O_EXCL) != 0;
  });
}

using HoldPoint = bool (*)(pid_t, int&);

// Runs tawn with `args` in `cwd`, does `meanwhile` while it is held at `hold`, lets it go on
// and returns its wait status; none when this system lets no test trace its child.
template <class Meanwhile>
std::optional<int> status_when_held(const std::vector<std::string>& args,
                                    const fs::path& cwd,
                                    HoldPoint hold,
                                    Meanwhile meanwhile) {
  const std::optional<pid_t> child = start_traced(args, cwd);
  if (!child) {
    return std::nullopt;
  }
  int status = 0;
  if (!hold(*child, status)) {
    return status;
  }
  meanwhile(*child);
  ::ptrace(PTRACE_DETACH, *child, nullptr, nullptr);
  ::waitpid(*child, &status, 0);
  return status;
}

// Runs tawn with `args` in `cwd`, sends it `signal_number` while it is held at `hold` (its
// first flush unless told otherwise), and returns its wait status; none when this system lets
// no test trace its child.
std::optional<int> status_when_stopped_at_flush(const std::vector<std::string>& args,
                                                const fs::path& cwd,
                                                int signal_number,
                                                HoldPoint hold = run_until_flush) {
  // Sent while the child is still held, so it cannot finish the replacement first.
  return status_when_held(
      args, cwd, hold, [signal_number](pid_t child) { ::kill(child, signal_number); });
}

TEST(InterruptedReplacementTest, StopRemovesTheTemporaryFileAndEndsByTheSignal) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"report", {"--report", "json=out/target.json"}},
      {"baseline", {"--write-baseline", "out/target.json"}},
  };
  for (const Case& c : cases) {
    for (const int signal_number : testing::kEndingSignals) {
      for (const bool existing : {false, true}) {
        for (const HoldPoint hold : {HoldPoint{run_until_flush}, HoldPoint{run_until_created}}) {
          SCOPED_TRACE(std::string(c.name) + ", " + strsignal(signal_number) +
                       (existing ? ", existing target" : ", new target") +
                       (hold == run_until_flush ? ", at the flush" : ", just created"));
          TempTree tree;
          tree.write("pyproject.toml", "");
          tree.write("a.py", e2e::kAlpha);
          tree.write("b.py", e2e::kBeta);
          tree.mkdir("out");
          if (existing) {
            tree.write("out/target.json", "old");
          }
          const std::optional<int> status =
              status_when_stopped_at_flush(c.args, tree.root(), signal_number, hold);
          if (!status) {
            GTEST_SKIP() << "this system lets no test trace its child";
          }
          ASSERT_TRUE(WIFSIGNALED(*status))
              << "ended with exit status " << WEXITSTATUS(*status) << " before any flush";
          EXPECT_EQ(WTERMSIG(*status), signal_number);
          EXPECT_EQ(
              entry_names(tree.path("out")),
              existing ? std::vector<std::string>{"target.json"} : std::vector<std::string>{});
          if (existing) {
            EXPECT_EQ(read_file(tree.path("out/target.json")), "old");
          }
        }
      }
    }
  }
}

// The destination's folder swapped for a link to the project while the run goes on: the
// report still lands in the folder that was checked, under the checked name, and no source is
// replaced; moved after the temporary file was made, the folder ends with the report in place
// and nothing beside it.
TEST(InterruptedReplacementTest, FolderSwappedAfterValidationChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    HoldPoint hold;
    int exit_code;  // 1 for the duplicates a report finds
  };
  const Case cases[] = {
      {"report, before the creation", {"--report", "json=out/a.py"}, run_until_creating, 1},
      {"report, at the flush", {"--report", "json=out/a.py"}, run_until_flush, 1},
      {"baseline, before the creation", {"--write-baseline", "out/a.py"}, run_until_creating, 0},
      {"baseline, at the flush", {"--write-baseline", "out/a.py"}, run_until_flush, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.write("pyproject.toml", "");
    tree.write("a.py", e2e::kAlpha);
    tree.write("b.py", e2e::kBeta);
    tree.mkdir("out");
    const std::optional<int> status =
        status_when_held(c.args, tree.root(), c.hold, [&tree](pid_t /*child*/) {
          fs::rename(tree.path("out"), tree.path("out.real"));
          fs::create_directory_symlink(tree.root(), tree.path("out"));
        });
    if (!status) {
      GTEST_SKIP() << "this system lets no test trace its child";
    }
    ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), c.exit_code);
    EXPECT_EQ(read_file(tree.path("a.py")), e2e::kAlpha);
    EXPECT_EQ(entry_names(tree.path("out.real")), std::vector<std::string>{"a.py"});
    EXPECT_EQ(read_file(tree.path("out.real/a.py")).substr(0, 1), "{");
    EXPECT_EQ(entry_names(tree.root()),
              (std::vector<std::string>{"a.py", "b.py", "out", "out.real", "pyproject.toml"}));
  }
}

// Until it is in place the report is its owner's alone, whatever the file it replaces allows;
// once in place it has that file's mode.
TEST(InterruptedReplacementTest, TemporaryFileIsPrivateUntilInPlace) {
  TempTree tree;
  tree.write("pyproject.toml", "");
  tree.write("a.py", e2e::kAlpha);
  tree.write("b.py", e2e::kBeta);
  tree.write("out/r.json", "old");
  ASSERT_EQ(::chmod(tree.path("out/r.json").c_str(), 0666), 0);
  std::vector<unsigned> modes;
  const std::optional<int> status = status_when_held(
      {"--report", "json=out/r.json"}, tree.root(), run_until_flush, [&](pid_t /*child*/) {
        for (const fs::directory_entry& entry : fs::directory_iterator(tree.path("out"))) {
          struct stat info {};
          if (entry.path().filename() != "r.json" && ::stat(entry.path().c_str(), &info) == 0) {
            modes.push_back(info.st_mode & 07777);
          }
        }
      });
  if (!status) {
    GTEST_SKIP() << "this system lets no test trace its child";
  }
  EXPECT_EQ(modes, std::vector<unsigned>{0600});
  struct stat info {};
  ASSERT_EQ(::stat(tree.path("out/r.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(entry_names(tree.path("out")), std::vector<std::string>{"r.json"});
}

}  // namespace
}  // namespace tawn
#endif
