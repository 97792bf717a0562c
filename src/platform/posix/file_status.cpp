/*
 * Answers questions about files on POSIX through stat, lstat, fstat, realpath and kcmp, turning
 * each result into a FileStatus, FileIdentity or EntryStatus, or into an OsError holding errno.
 * The functions named for links use lstat, so a symbolic link is described as itself; the others
 * follow it to its target. A file's identity is its pair of device and inode numbers, which is the
 * same whatever path reaches the file.
 */
#include "platform/file_status.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace tawn::platform {

namespace {

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) {
    return FileType::Regular;
  }
  if (S_ISDIR(mode)) {
    return FileType::Directory;
  }
  // Only lstat can report a link here, because stat has already followed it.
  if (S_ISLNK(mode)) {
    return FileType::Symlink;
  }
  return FileType::Other;
}

FileStatus status_of(const struct stat& info) {
  FileStatus status;
  status.type = type_of(info.st_mode);
  // A negative st_size becomes 0, so the cast to an unsigned size never wraps.
  status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return status;
}

}  // namespace

OsResult<FileStatus> link_status(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return OsError{errno};
  }
  return status_of(info);
}

OsResult<FileStatus> status(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return OsError{errno};
  }
  return status_of(info);
}

OsResult<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return OsError{errno};
  }
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

OsResult<EntryStatus> link_status_with_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return OsError{errno};
  }
  return EntryStatus{status_of(info),
                     FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                  static_cast<std::uint64_t>(info.st_ino)}};
}

std::optional<FileIdentity> open_regular_file_identity(int descriptor) {
  struct stat info {};
  // A descriptor that fstat rejects and one open on anything but a regular file both give no
  // identity.
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

bool share_open_file(int first, int second) {
  // Equal descriptor numbers are one open file, with no need to ask the kernel.
  if (first == second) {
    return true;
  }
#if defined(SYS_kcmp)
  // KCMP_FILE (0) answers 0 for one open file description; kcmp may also be missing or
  // forbidden, which counts as two.
  const long pid = static_cast<long>(::getpid());
  return ::syscall(SYS_kcmp, pid, pid, 0, static_cast<long>(first), static_cast<long>(second)) == 0;
#else
  // Without kcmp, two different descriptors always count as separate open files.
  return false;
#endif
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// POSIX has no hidden attribute, so every path answers false.
bool has_hidden_attribute(const std::filesystem::path& /*path*/) {
  return false;
}

OsResult<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // realpath writes at most PATH_MAX bytes into a supplied buffer; any failure, such as a missing
  // component, returns its errno.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return OsError{errno};
  }
  return std::filesystem::path(resolved);
}

}  // namespace tawn::platform
