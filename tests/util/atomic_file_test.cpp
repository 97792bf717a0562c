#include "util/atomic_file.h"

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif
#else
#include <windows.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_tree.h"
#ifndef _WIN32
#include "support/as_other_user.h"
#include "support/ending_signals.h"
#endif

namespace tawn::util {
namespace {

namespace fs = std::filesystem;
using testing::entry_names;
using testing::read_file;
using testing::TempTree;

// `stem` is the target's name, or the part of it kept in a temporary name.
bool is_temporary_name_for(const std::string& name, const std::string& stem) {
  const std::string prefix = "." + stem + ".";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (char c : name.substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

TEST(AtomicFileTest, CommitReplacesExistingTargetOnlyAtRename) {
  TempTree tree;
  const fs::path target = tree.write("report.json", "old");
  auto file = create_atomic_file(target);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->temporary_path().parent_path(), target.parent_path());
  EXPECT_TRUE(is_temporary_name_for(file->temporary_path().filename().string(), "report.json"))
      << file->temporary_path();
  ASSERT_TRUE(file->write_all("new content"));
  EXPECT_EQ(read_file(target), "old");

  ASSERT_TRUE(commit_atomic_file(*file));
  EXPECT_EQ(read_file(target), "new content");
  EXPECT_EQ(entry_names(tree.root()), std::vector<std::string>{"report.json"});

  // Only the first of commit and discard acts.
  EXPECT_TRUE(commit_atomic_file(*file));
  EXPECT_TRUE(discard_atomic_file(*file));
  EXPECT_EQ(read_file(target), "new content");
}

TEST(AtomicFileTest, DiscardAndDropLeaveNothingAndKeepTarget) {
  TempTree tree;
  const fs::path target = tree.write("out.md", "kept");
  {
    auto file = create_atomic_file(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("lost"));
    ASSERT_TRUE(discard_atomic_file(*file));
    EXPECT_TRUE(commit_atomic_file(*file));  // after a discard a commit does nothing
  }
  {
    auto dropped = create_atomic_file(target);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write_all("lost too"));
  }
  EXPECT_EQ(read_file(target), "kept");
  EXPECT_EQ(entry_names(tree.root()), std::vector<std::string>{"out.md"});
}

TEST(AtomicFileTest, MovedFromFileDoesNotDiscard) {
  TempTree tree;
  const fs::path target = tree.path("moved.txt");
  auto created = create_atomic_file(target);
  ASSERT_TRUE(created);
  AtomicFile file = std::move(created).value();
  ASSERT_TRUE(file.write_all("x"));
  ASSERT_TRUE(commit_atomic_file(file));
  EXPECT_EQ(read_file(target), "x");
}

TEST(AtomicFileTest, TargetsWithoutFinalNameAreRefused) {
  TempTree tree;
  for (const fs::path& target :
       {fs::path(".."), fs::path("."), fs::path("/"), fs::path("./"), tree.path("sub/..")}) {
    SCOPED_TRACE(target.string());
    auto file = create_atomic_file(target);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "path is a directory");
    EXPECT_EQ(file.error().code, std::make_error_code(std::errc::invalid_argument));
  }
  EXPECT_TRUE(entry_names(tree.root()).empty());
}

TEST(AtomicFileTest, MissingDirectoryFailsWithNotFound) {
  TempTree tree;
  auto file = create_atomic_file(tree.path("missing/report.json"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_TRUE(entry_names(tree.root()).empty());
}

#ifdef _WIN32
// The temporary file goes beside the target, not into a directory named with U+FFFD.
TEST(AtomicFileTest, DirectoryNameWithAnUnpairedSurrogateKeepsIt) {
  TempTree tree;
  const fs::path directory = tree.root() / (std::wstring(L"d") + wchar_t(0xD800));
  if (CreateDirectoryW(directory.c_str(), nullptr) == 0) {
    GTEST_SKIP() << "the system makes no name with an unpaired surrogate (Wine maps names to "
                    "UTF-8)";
  }
  const fs::path target = directory / L"report.json";
  auto file = create_atomic_file(target);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->temporary_path().parent_path(), directory);
  ASSERT_TRUE(file->write_all("x"));
  ASSERT_TRUE(commit_atomic_file(*file));
  EXPECT_EQ(read_file(target), "x");
}
#endif

TEST(AtomicFileTest, DirectoryTargetFailsAtRenameAndLeavesNoTemporaryFile) {
  // A trailing separator still names the directory, whose sibling gets the temporary file.
  for (const char* written : {"reports", "reports/", "reports/."}) {
    SCOPED_TRACE(written);
    TempTree tree;
    const fs::path target = tree.mkdir("reports");
    auto file = create_atomic_file(tree.root() / written);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_TRUE(is_temporary_name_for(file->temporary_path().filename().string(), "reports"))
        << file->temporary_path();
    ASSERT_TRUE(file->write_all("data"));
    const auto commit = commit_atomic_file(*file);
    ASSERT_FALSE(commit);
    EXPECT_TRUE(discard_atomic_file(*file));
    EXPECT_EQ(entry_names(tree.root()), std::vector<std::string>{"reports"});
    EXPECT_TRUE(fs::is_directory(target));
  }
}

#ifndef _WIN32
// Permission bits are a POSIX notion; Windows files carry none to keep.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// While it is written the temporary file is its owner's alone, whatever its target will let
// others do; at the commit a regular file keeps its mode, while a link (dangling or not) and
// a new target get a new file's mode: the link is replaced, so what it led to passes nothing on.
TEST(AtomicFileTest, TemporaryFileStaysPrivateAndGetsTheReplacedEntrysModeAtCommit) {
  TempTree tree;
  const mode_t previous_umask = ::umask(022);
  const fs::path open_to_all = tree.write("open_to_all", "theirs");
  ASSERT_EQ(::chmod(open_to_all.c_str(), 0777), 0);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // makes the target's entry
    mode_t final_mode;
  };
  const auto file_with_mode = [&tree](mode_t mode) {
    return [&tree, mode](const fs::path& target) {
      tree.write(target.filename().string(), "old");
      ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    };
  };
  const Case cases[] = {
      {"private file", file_with_mode(0600), 0600},
      {"group file", file_with_mode(0640), 0640},
      {"executable file", file_with_mode(0750), 0750},
      {"read-only file", file_with_mode(0444), 0444},
      {"file open to all", file_with_mode(0666), 0666},
      {"link to a file open to all",
       [&tree](const fs::path& target) { tree.symlink("open_to_all", target.filename().string()); },
       0644},
      {"dangling link",
       [&tree](const fs::path& target) { tree.symlink("nowhere", target.filename().string()); },
       0644},
      {"new file", [](const fs::path& /*target*/) {}, 0644},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = tree.path("target" + std::to_string(index++));
    c.make(target);
    auto file = create_atomic_file(target);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(mode_of(file->temporary_path()), 0600);
    ASSERT_TRUE(file->write_all("new"));
    EXPECT_EQ(mode_of(file->temporary_path()), 0600);
    ASSERT_TRUE(commit_atomic_file(*file));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), c.final_mode);
  }
  EXPECT_EQ(read_file(open_to_all), "theirs");
  EXPECT_EQ(mode_of(open_to_all), 0777);
  ::umask(previous_umask);
}
#endif

#ifndef _WIN32
// A name that fits the system's limits is taken even when its temporary sibling's whole path
// would not: every step goes through the folder.
TEST(AtomicFileTest, TargetWhosePathIsNearTheLimitIsReplaced) {
  TempTree tree;
  fs::path folder = tree.root();
  constexpr std::size_t kLongest = 4094;  // one less than the longest path the system takes
  while (folder.native().size() + 1 + 200 + 1 + 20 < kLongest) {
    folder /= std::string(200, 'd');
  }
  fs::create_directories(folder);
  const fs::path target = folder / std::string(kLongest - folder.native().size() - 1, 't');
  ASSERT_EQ(target.native().size(), kLongest);
  for (const char* content : {"first", "second"}) {
    auto file = create_atomic_file(target);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write_all(content));
    ASSERT_TRUE(commit_atomic_file(*file));
    EXPECT_EQ(entry_names(folder), std::vector<std::string>{target.filename().string()});
  }
}

// Runs `work` in a child process (as `uid` when given) and tells whether it returned true.
bool passes_in_child(const std::function<bool()>& work, std::optional<uid_t> uid = std::nullopt) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) {
      ::_exit(2);
    }
    ::_exit(work() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

bool replace_with(const fs::path& target, std::string_view content) {
  auto file = create_atomic_file(target);
  return file && file->write_all(content) && commit_atomic_file(*file);
}

struct Ownership {
  uid_t owner;
  gid_t group;
  mode_t mode;
  friend bool operator==(const Ownership&, const Ownership&) = default;
};

Ownership ownership_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

void PrintTo(const Ownership& o, std::ostream* out) {
  *out << o.owner << ":" << o.group << " " << std::oct << o.mode << std::dec;
}

// A replaced file keeps its owner and group as far as the writer may give them: root gives
// both back, another user the group it is in; a group it is not in is no failure.
TEST(AtomicFileTest, ReplacedFileKeepsItsOwnerAndGroupWhereTheWriterMaySetThem) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to make files of other users";
  }
  constexpr uid_t kOther = testing::kNobody;
  struct Case {
    const char* name;
    std::optional<uid_t> writer;  // none: root
    mode_t folder_mode;           // the folder is root's
    Ownership before;
    Ownership after;
  };
  const Case cases[] = {
      {"root over a user's private file",
       std::nullopt,
       0755,
       {kOther, kOther, 0600},
       {kOther, kOther, 0600}},
      {"a user over a file of its group, in a folder that passes on root's group",
       kOther,
       02777,
       {0, kOther, 0660},
       {kOther, kOther, 0660}},
      {"a user over a file of a group it is not in",
       kOther,
       0777,
       {0, 0, 0644},
       {kOther, kOther, 0644}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const fs::path folder = tree.mkdir("shared");
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    const fs::path target = tree.write("shared/r.json", "old");
    ASSERT_EQ(::chown(target.c_str(), c.before.owner, c.before.group), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.before.mode), 0);
    ASSERT_TRUE(passes_in_child([&] { return replace_with(target, "new"); }, c.writer));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(ownership_of(target), c.after);
  }
}

#ifdef __linux__
// Makes every later change of mode, owner or group in this process fail with `error`, as a
// file system that takes none (FUSE, vfat, some network mounts) fails them.
bool refuse_attribute_changes(int error) {
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  const long refused[] = {
      SYS_fchmod,
      SYS_fchmodat,
      SYS_fchown,
      SYS_fchownat,
#ifdef SYS_chmod
      SYS_chmod,
      SYS_chown,
      SYS_lchown,
#endif
  };
  for (const long number : refused) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
    program.push_back(BPF_STMT(
        BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Where the mode, owner and group cannot be set, the file is written all the same.
TEST(AtomicFileTest, RefusedModeAndOwnerChangesDoNotFailTheReplacement) {
  if (!passes_in_child([] { return refuse_attribute_changes(EPERM); })) {
    GTEST_SKIP() << "this system takes no system-call filter";
  }
  for (const int error : {EPERM, ENOTSUP, EOPNOTSUPP}) {
    SCOPED_TRACE(std::strerror(error));
    TempTree tree;
    const fs::path target = tree.write("r.json", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const fs::path fresh = tree.path("fresh.json");
    ASSERT_TRUE(passes_in_child([&] {
      return refuse_attribute_changes(error) && replace_with(target, "new") &&
             replace_with(fresh, "fresh");
    }));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(fresh), "fresh");
    EXPECT_EQ(entry_names(tree.root()), (std::vector<std::string>{"fresh.json", "r.json"}));
  }
}
#endif
#endif

#ifdef _WIN32
// Windows keeps no mode bits, but a read-only file is replaced and stays read-only.
TEST(AtomicFileTest, ReplacedReadOnlyFileStaysReadOnly) {
  TempTree tree;
  const fs::path target = tree.write("kept.json", "old");
  ASSERT_NE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  auto file = create_atomic_file(target);
  ASSERT_TRUE(file) << file.error().message;
  ASSERT_TRUE(file->write_all("new"));
  ASSERT_TRUE(commit_atomic_file(*file));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(entry_names(tree.root()), std::vector<std::string>{"kept.json"});
  const DWORD attributes = GetFileAttributesW(target.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0U);
  ASSERT_NE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL), 0);

  const fs::path fresh = tree.path("fresh.json");
  auto created = create_atomic_file(fresh);
  ASSERT_TRUE(created);
  ASSERT_TRUE(commit_atomic_file(*created));
  EXPECT_EQ(GetFileAttributesW(fresh.c_str()) & FILE_ATTRIBUTE_READONLY, 0U);
}
#endif

#ifdef _WIN32
// The folder of an open file is held: it can be neither renamed nor removed until the file is
// in place, so the file lands where it was made.
TEST(AtomicFileTest, FolderOfAnOpenFileCannotBeMoved) {
  TempTree tree;
  const fs::path folder = tree.mkdir("out");
  {
    auto file = create_atomic_file(folder / "r.json");
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(MoveFileW(folder.c_str(), tree.path("moved").c_str()), 0);
    EXPECT_EQ(RemoveDirectoryW(folder.c_str()), 0);
    ASSERT_TRUE(file->write_all("new"));
    ASSERT_TRUE(commit_atomic_file(*file));
  }
  EXPECT_EQ(read_file(folder / "r.json"), "new");
  EXPECT_EQ(entry_names(tree.root()), std::vector<std::string>{"out"});
  EXPECT_NE(MoveFileW(folder.c_str(), tree.path("moved").c_str()), 0);
}
#endif

TEST(AtomicFileTest, BareNameLivesInCurrentDirectory) {
  TempTree tree;
  const fs::path previous = fs::current_path();
  fs::current_path(tree.root());
  {
    auto file = create_atomic_file("plain.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->temporary_path().parent_path(), fs::path());
    EXPECT_TRUE(is_temporary_name_for(file->temporary_path().string(), "plain.txt"));
    ASSERT_TRUE(file->write_all("here"));
    ASSERT_TRUE(commit_atomic_file(*file));
  }
  fs::current_path(previous);
  EXPECT_EQ(read_file(tree.path("plain.txt")), "here");
}

TEST(AtomicFileTest, LongNamesKeepTheLeadingWholeCharactersThatFit) {
  // ".", the name, "." and six characters: 247 units of the name fit in 255.
  struct Case {
    const char* name;
    std::string target;
    std::size_t kept_bytes;
  };
  std::vector<Case> cases = {{"fits exactly", std::string(247, 'a'), 247}};
  for (std::size_t length = 248; length <= 255; ++length) {
    cases.push_back({"ascii", std::string(length, 'b'), 247});
  }
#ifndef _WIN32
  // Windows counts UTF-16 units, where these fit whole; Wine then stores them as longer UTF-8
  // names than the host takes, so they are checked here only.
  std::string two_byte;
  for (int i = 0; i < 124; ++i) {
    two_byte += "\xC3\xA9";  // é
  }
  std::string four_byte = "x";
  for (int i = 0; i < 62; ++i) {
    four_byte += "\xF0\x9F\x98\x80";  // U+1F600
  }
  cases.push_back({"two-byte characters", two_byte, 246});
  cases.push_back({"four-byte characters", four_byte, 245});
  cases.push_back({"a cut inside a character", std::string(246, 'c') + "\xC3\xA9\xC3\xA9", 246});
#endif
  for (const Case& c : cases) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", existing" : ", new") + ", " +
                   std::to_string(c.target.size()) + " bytes");
      TempTree tree;
      const fs::path target = existing ? tree.write(c.target, "old") : tree.path(c.target);
      auto file = create_atomic_file(target);
      ASSERT_TRUE(file) << file.error().message;
      EXPECT_TRUE(is_temporary_name_for(file->temporary_path().filename().string(),
                                        c.target.substr(0, c.kept_bytes)))
          << file->temporary_path().filename();
      ASSERT_TRUE(file->write_all("new"));
      ASSERT_TRUE(commit_atomic_file(*file));
      EXPECT_EQ(read_file(target), "new");
      EXPECT_EQ(entry_names(tree.root()).size(), 1U);
    }
  }
}

// A folder whose file system takes fewer than 255 units per name (eCryptfs takes 143) gets a
// shorter name part, so that a target that fits there can still be replaced.
TEST(AtomicFileTest, NamePartFitsTheFolderLimit) {
  struct Case {
    std::string name;
    std::size_t limit;
    std::size_t kept;
  };
  std::vector<Case> cases = {
      {std::string(140, 'a'), 143, 135},
      {std::string(135, 'a'), 143, 135},
      {std::string(140, 'a'), 255, 140},
      {"abc", 8, 0},
      {"abc", 3, 0},
  };
#ifndef _WIN32
  // Two bytes each here; one UTF-16 unit each on Windows.
  cases.push_back({"\xC3\xA9\xC3\xA9", 11, 2});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " bytes, limit " + std::to_string(c.limit));
    EXPECT_EQ(name_part_that_fits(c.name, c.limit), c.name.substr(0, c.kept));
  }
}

TEST(AtomicFileTest, ShortenedNamesOfOneTargetStayDistinct) {
  TempTree tree;
  const fs::path target = tree.path(std::string(255, 'n'));
  std::vector<AtomicFile> files;
  for (int i = 0; i < 10; ++i) {
    auto file = create_atomic_file(target);
    ASSERT_TRUE(file) << file.error().message;
    files.push_back(std::move(file).value());
  }
  EXPECT_EQ(entry_names(tree.root()).size(), 10U);
}

#ifndef _WIN32
// Runs `leave_pending` in a child process that then waits to be stopped, sends the child
// `signals` in order once it is ready, and returns the child's wait status. A child whose
// `leave_pending` fails exits with status 100 instead.
int status_after_signals(const std::vector<int>& signals,
                         const std::function<bool()>& leave_pending) {
  int ready[2];
  if (::pipe(ready) != 0) {
    ADD_FAILURE() << "pipe";
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
#ifdef __linux__
    // SIGQUIT would leave a core file.
    (void)::prctl(PR_SET_DUMPABLE, 0);
#endif
    if (!leave_pending()) {
      ::_exit(100);
    }
    const char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    for (;;) {
      ::pause();
    }
  }
  ::close(ready[1]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) == 1) {
    for (const int signal_number : signals) {
      ::kill(child, signal_number);
    }
  }
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// Opens an atomic file for `target` with some content written, kept open until the process
// ends; its temporary path goes to `temporary` when given.
bool leave_open(const fs::path& target, fs::path* temporary = nullptr) {
  auto file = create_atomic_file(target);
  if (!file || !file->write_all("partial")) {
    return false;
  }
  if (temporary != nullptr) {
    *temporary = file->temporary_path();
  }
  static std::vector<AtomicFile> kept;
  kept.push_back(std::move(file).value());
  return true;
}

TEST(AtomicFileTest, StoppingSignalsRemoveOpenTemporaryFilesAndEndTheProcess) {
  // A real-time signal ends the process too.
  std::vector<int> signals(std::begin(testing::kEndingSignals), std::end(testing::kEndingSignals));
  signals.push_back(SIGRTMIN + 1);
  for (const int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    TempTree tree;
    const fs::path existing = tree.write("existing.json", "old");
    const int status = status_after_signals({signal_number}, [&] {
      // Names given up are no longer this process's: other programs' files made there stay.
      auto done = create_atomic_file(tree.path("done.json"));
      if (!done || !done->write_all("done") || !commit_atomic_file(*done)) {
        return false;
      }
      tree.write(done->temporary_path().filename().string(), "theirs");
      auto discarded = create_atomic_file(tree.path("discarded.json"));
      if (!discarded || !discard_atomic_file(*discarded)) {
        return false;
      }
      tree.write(discarded->temporary_path().filename().string(), "theirs");
      return leave_open(existing) && leave_open(tree.path("new.json"));
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    const std::vector<std::string> names = entry_names(tree.root());
    ASSERT_EQ(names.size(), 4U) << ::testing::PrintToString(names);
    EXPECT_TRUE(is_temporary_name_for(names[0], "discarded.json")) << names[0];
    EXPECT_TRUE(is_temporary_name_for(names[1], "done.json")) << names[1];
    EXPECT_EQ(read_file(tree.path(names[0])), "theirs");
    EXPECT_EQ(read_file(tree.path(names[1])), "theirs");
    EXPECT_EQ(names[2], "done.json");
    EXPECT_EQ(names[3], "existing.json");
    EXPECT_EQ(read_file(existing), "old");
    EXPECT_EQ(read_file(tree.path("done.json")), "done");
  }
}

TEST(AtomicFileTest, SignalIgnoredFromTheStartStaysIgnored) {
  TempTree tree;
  // Both are pending together at the latest, and the lower-numbered SIGHUP comes first: it
  // would end the child if it were handled.
  const int status = status_after_signals({SIGHUP, SIGTERM}, [&] {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    return leave_open(tree.path("report.json"));
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(entry_names(tree.root()).empty());
}
#endif

TEST(AtomicFileTest, OpenFilesOfOneTargetGetDistinctNames) {
  TempTree tree;
  const fs::path target = tree.path("same.json");
  std::vector<AtomicFile> files;
  for (int i = 0; i < 20; ++i) {
    auto file = create_atomic_file(target);
    ASSERT_TRUE(file);
    files.push_back(std::move(file).value());
  }
  EXPECT_EQ(entry_names(tree.root()).size(), 20U);
}

}  // namespace
}  // namespace tawn::util
