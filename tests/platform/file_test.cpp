#include "platform/file.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace tawn::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempTree;

// No size limit: these reads test other things.
constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

TEST(ReadFile, ReadsWholeFilesAndClassifiesFailures) {
  TempTree tree;
  const std::string large(300000, 'x');  // beyond any single read
  tree.write("large.py", large);
  tree.write("empty.py", "");
  tree.write("file", "");
  tree.mkdir("dir");
  EXPECT_EQ(*read_regular_file(tree.path("large.py"), kAnySize), large);
  EXPECT_EQ(*read_regular_file(tree.path("empty.py"), kAnySize), "");
  struct Case {
    const char* name;
    OsErrorKind kind;
  };
#ifndef _WIN32
  const std::vector<Case> cases = {{"missing", OsErrorKind::NotFound},
                                   {"file/below", OsErrorKind::NotADirectory},
                                   {"dir", OsErrorKind::IsADirectory}};
#else
  // Windows finds no path below a file; a directory is refused before any read.
  const std::vector<Case> cases = {{"missing", OsErrorKind::NotFound},
                                   {"file/below", OsErrorKind::NotFound},
                                   {"dir", OsErrorKind::IsADirectory}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto regular = read_regular_file(tree.path(c.name), kAnySize);
    ASSERT_FALSE(regular);
    EXPECT_FALSE(regular.error().not_regular);
    EXPECT_EQ(classify(regular.error().error), c.kind);
  }
  const OsError missing = read_regular_file(tree.path("missing"), kAnySize).error().error;
#ifndef _WIN32
  EXPECT_EQ(os_error_text(missing), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_message(missing), "No such file or directory");
#else  // the wording is the system's own, and differs between its versions
  EXPECT_EQ(missing.code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(os_error_message(missing).empty());
  EXPECT_EQ(os_error_text(missing), os_error_message(missing) + " (os error 2)");
#endif
}

// The limit comes from the folder's own file system where the system tells it.
TEST(FileNames, NameLimitIsTheFolders) {
  TempTree tree;
#ifndef _WIN32
  EXPECT_EQ(max_file_name_units(tree.root()),
            static_cast<std::size_t>(::pathconf(tree.root().c_str(), _PC_NAME_MAX)));
  EXPECT_EQ(max_file_name_units(""), static_cast<std::size_t>(::pathconf(".", _PC_NAME_MAX)));
#endif
  EXPECT_EQ(max_file_name_units(tree.path("missing")), kMaxFileNameUnits);
}

// A file larger than the caller's limit fails as too large, before its bytes are held.
TEST(ReadFile, RefusesFilesAboveTheSizeLimit) {
  TempTree tree;
  const fs::path file = tree.write("ten", "0123456789");
  EXPECT_EQ(*read_regular_file(file, 10), "0123456789");
  auto large = read_regular_file(file, 9);
  ASSERT_FALSE(large);
  EXPECT_FALSE(large.error().not_regular);
  EXPECT_EQ(classify(large.error().error), OsErrorKind::TooLarge);
  EXPECT_EQ(to_error_code(large.error().error), std::make_error_code(std::errc::file_too_large));
#ifndef _WIN32
  EXPECT_EQ(os_error_message(large.error().error), "File too large");
  // The system tells no size for this one: its bytes count as they come.
  auto unsized = read_regular_file("/proc/self/maps", 16);
  ASSERT_FALSE(unsized);
  EXPECT_EQ(classify(unsized.error().error), OsErrorKind::TooLarge);
#endif
}

#ifndef _WIN32
// Nothing writes to the FIFO, so a blocking open would never return; /dev/zero never ends, and
// a socket cannot be opened at all. Each is refused as what it is, also behind a link.
TEST(ReadFile, RegularFileReadRefusesFifosDevicesAndSocketsWithoutWaiting) {
  TempTree tree;
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
  tree.symlink("fifo", "fifo-link");
  tree.symlink("/dev/zero", "zero-link");
  const int listener = tree.bind_socket("socket");
  ASSERT_GE(listener, 0);
  for (const char* name : {"fifo", "fifo-link", "zero-link", "socket"}) {
    SCOPED_TRACE(name);
    auto read = read_regular_file(tree.path(name), kAnySize);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().not_regular);
  }
  ::close(listener);
}
#else
// Windows' FIFO is a named pipe; nothing writes to it, so a read would never return. Its one
// instance stays taken after the first read, so the second is refused at the open.
TEST(ReadFile, RegularFileReadRefusesNamedPipeWithoutWaiting) {
  const std::wstring name = L"\\\\.\\pipe\\tawn-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  auto read = read_regular_file(fs::path(name), kAnySize);
  auto busy = read_regular_file(fs::path(name), kAnySize);
  CloseHandle(pipe);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().not_regular);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().not_regular) << busy.error().error.code;
}
#endif

#ifndef _WIN32
// Only classified here, never written: the process's own descriptors by what the entry is,
// however its folder is spelled or linked; names the system has no entry for; nodes of the
// scratch tree by what they are, and links by what they lead to.
TEST(WriteTarget, ClassifiesPathsAsWritten) {
  TempTree tree;
  tree.mkdir("dir");
  tree.write("file", "");
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
  const int listener = tree.bind_socket("socket");
  ASSERT_GE(listener, 0);
  const bool devices = ::mknod(tree.path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                       ::mknod(tree.path("block").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
  for (const char* name : {"dir", "fifo", "socket", "null"}) {
    tree.symlink(name, std::string(name) + "-link");
  }
  tree.symlink("file", "file-link");
  tree.symlink("missing", "dangling-link");
  tree.symlink("/proc/self/fd", "fds");

  // A descriptor open for writing, one open only for reading, and one that is closed.
  const int writable = ::open(tree.path("file").c_str(), O_WRONLY | O_CLOEXEC);
  const int readable = ::open(tree.path("file").c_str(), O_RDONLY | O_CLOEXEC);
  const int closed = ::open(tree.path("file").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writable, 0);
  ASSERT_GE(readable, 0);
  ASSERT_GE(closed, 0);
  ::close(closed);
  const std::string w = std::to_string(writable);
  const std::string pid = std::to_string(::getpid());
  tree.symlink("/dev/fd/" + w, "fd-link");
  tree.symlink("fd-link", "chained-link");
  // The same entry spelled from the current directory, up to the root and down again.
  std::string up;
  for (const auto& part : fs::current_path().relative_path()) {
    if (!part.empty()) {
      up += "../";
    }
  }

  struct Case {
    std::string path;
    WriteTarget target;
  };
  const WriteTarget own{WriteTargetKind::OwnDescriptor, writable};
  const WriteTarget file{};
  const WriteTarget link_to_other{WriteTargetKind::LinkToOther};
  std::vector<Case> cases = {
      {"/proc/self/fd/" + w, own},
      {"/dev/fd/" + w, own},
      {"/proc/thread-self/fd/" + w, own},
      {"/proc/" + pid + "/fd/" + w, own},
      {"/proc/" + pid + "/task/" + pid + "/fd/" + w, own},
      {"/dev/fd/../fd/" + w, own},
      {"/dev//./fd/" + w, own},
      {up + "proc/self/fd/" + w, own},
      {tree.path("fds").string() + "/" + w, own},
      {tree.path("chained-link").string(), own},
      {"/proc/self/fd/" + std::to_string(readable),
       {WriteTargetKind::UnwritableDescriptor, readable}},
      {"/proc/self/fd/" + std::to_string(closed), {WriteTargetKind::UnwritableDescriptor, closed}},
      // Names the system has no descriptor entry for.
      {"/proc/self/fd/0" + w, file},
      {"/proc/self/fd/+" + w, file},
      {"/dev/fd/-1", file},
      {"/dev/fd", link_to_other},
      {tree.path("fifo").string(), {WriteTargetKind::Device}},
      {tree.path("socket").string(), {WriteTargetKind::Unsupported}},
      {tree.path("dir").string(), file},
      {tree.path("file").string(), file},
      {tree.path("file-link").string(), file},
      {tree.path("dangling-link").string(), file},
      {tree.path("missing").string(), file},
      {tree.path("dir-link").string(), link_to_other},
      {tree.path("fifo-link").string(), link_to_other},
      {tree.path("socket-link").string(), link_to_other},
  };
  if (devices) {
    cases.push_back({tree.path("null").string(), {WriteTargetKind::Device}});
    cases.push_back({tree.path("block").string(), {WriteTargetKind::Unsupported}});
    cases.push_back({tree.path("null-link").string(), link_to_other});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(classify_write_target(c.path), c.target);
  }
  ::close(writable);
  ::close(readable);
  ::close(listener);
}
#endif

TEST(NewFile, CreateWriteSyncRenameAndRemove) {
  TempTree tree;
  const fs::path temporary = tree.path(".target.tmp");
  const fs::path target = tree.write("target", "old");
#ifndef _WIN32
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
#endif
  {
    auto file = create_new_file(temporary);
    ASSERT_TRUE(file);
#ifndef _WIN32
    // Private from the start, whatever the target and the umask would allow.
    struct stat created {};
    ASSERT_EQ(::fstat(static_cast<int>(file->native()), &created), 0);
    EXPECT_EQ(created.st_mode & 0777, 0600u);
#endif
    auto again = create_new_file(temporary);
    ASSERT_FALSE(again);
    EXPECT_EQ(classify(again.error()), OsErrorKind::AlreadyExists);
    EXPECT_EQ(to_error_code(again.error()), std::make_error_code(std::errc::file_exists));
    ASSERT_TRUE(write_whole(file->native(), "new"));
    ASSERT_TRUE(sync_file(*file));
  }
  ASSERT_TRUE(rename_replacing(temporary, target));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(is_not_found(rename_replacing(temporary, target).error()));
  ASSERT_TRUE(remove_file(target));
  EXPECT_TRUE(is_not_found(remove_file(target).error()));
}

TEST(FileHandle, MovingHandsOverTheOpenFile) {
  TempTree tree;
  auto created = create_new_file(tree.path("a"));
  ASSERT_TRUE(created);
  FileHandle first = std::move(created).value();
  FileHandle second = std::move(first);
  EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move): the state is the point
  ASSERT_TRUE(second.is_open());
  ASSERT_TRUE(write_whole(second.native(), "x"));
  second.close();
  EXPECT_FALSE(second.is_open());
  EXPECT_EQ(read_file(tree.path("a")), "x");
}

TEST(FileNameUnits, CountWhatTheSystemLimits) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t bytes_units;  // POSIX counts bytes
    std::size_t utf16_units;  // Windows counts UTF-16 units
  };
  const Case cases[] = {
      {"ascii", "report.json", 11, 11},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", 5, 2},
      {"four bytes make a surrogate pair", "a\xF0\x9F\x98\x80", 5, 3},
      {"an unpaired surrogate as exact text", "\xED\xA0\x80", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    EXPECT_EQ(file_name_units(c.text), c.utf16_units);
#else
    EXPECT_EQ(file_name_units(c.text), c.bytes_units);
#endif
  }
}

}  // namespace
}  // namespace tawn::platform
