#include "platform/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

namespace tawn::platform {
namespace {

int folder_descriptor(const FolderEntry& entry) {
  return static_cast<int>(entry.folder->native());
}

int descriptor(const FileHandle& file) {
  return static_cast<int>(file.native());
}

// A folder is only ever searched and written through, never listed: a path-only descriptor
// needs no read permission on it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The process's umask, read without changing it where the system tells it; elsewhere set to
// 077 and back, so that a file another thread creates in between is, at worst, private.
mode_t current_umask() {
  constexpr std::string_view kField = "\nUmask:";
  if (auto status = read_regular_file("/proc/self/status", 1 << 16)) {
    if (const std::size_t at = status->find(kField); at != std::string::npos) {
      std::string_view rest = std::string_view(*status).substr(at + kField.size());
      rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
      unsigned mask = 0;
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), mask, 8);
      if (error == std::errc() && end != rest.data() && mask <= 0777) {
        return static_cast<mode_t>(mask);
      }
    }
  }
  const mode_t mask = ::umask(077);
  ::umask(mask);
  return mask;
}

// A change that this file system or this process may not make, which a redirect into the file
// would not have made either.
bool is_refused_change(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

OsResult<FolderEntry> open_folder_entry(const std::filesystem::path& folder_path,
                                        const std::filesystem::path& name) {
  const char* folder = folder_path.empty() ? "." : folder_path.c_str();
  for (;;) {
    const int fd = ::open(folder, kFolderFlags);
    if (fd >= 0) {
      return FolderEntry{std::make_shared<const FileHandle>(fd), folder_path, name};
    }
    if (errno != EINTR) {
      return OsError{errno};
    }
  }
}

std::size_t max_file_name_units(const FolderEntry& entry) {
  const long limit = ::fpathconf(folder_descriptor(entry), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : kMaxFileNameUnits;
}

bool is_foreign_entry_in_sticky_folder(const FolderEntry& entry) {
  struct stat folder {};
  struct stat existing {};
  if (::fstat(folder_descriptor(entry), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0 ||
      ::fstatat(folder_descriptor(entry), entry.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) !=
          0) {
    return false;
  }
  return existing.st_uid != ::geteuid() && existing.st_uid != folder.st_uid;
}

OsResult<FileHandle> create_new_file_in(const FolderEntry& entry,
                                        const std::filesystem::path& name) {
  for (;;) {
    const int fd = ::openat(
        folder_descriptor(entry), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      return FileHandle(fd);
    }
    if (errno != EINTR) {
      return OsError{errno};
    }
  }
}

KeptAttributes kept_attributes(const FolderEntry& entry) {
  struct stat existing {};
  if (::fstatat(folder_descriptor(entry), entry.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      !S_ISREG(existing.st_mode)) {
    return {};
  }
  return {true, existing.st_mode & 0777U, existing.st_uid, existing.st_gid};
}

OsResult<void> rename_over_entry(const FolderEntry& entry,
                                 const std::filesystem::path& from,
                                 FileHandle& /*file*/) {
  const int folder = folder_descriptor(entry);
  if (::renameat(folder, from.c_str(), folder, entry.name.c_str()) != 0) {
    return OsError{errno};
  }
  return {};
}

OsResult<void> give_kept_attributes(FileHandle& file, const KeptAttributes& kept) {
  const mode_t mode = kept.regular ? static_cast<mode_t>(kept.mode) : 0666 & ~current_umask();
  // The owner first: a change of owner may clear mode bits that the mode then sets.
  if (kept.regular) {
    struct stat now {};
    if (::fstat(descriptor(file), &now) != 0) {
      return OsError{errno};
    }
    // Only root gives a file away; any user may give it a group of its own.
    const uid_t owner = ::geteuid() == 0 ? static_cast<uid_t>(kept.owner) : static_cast<uid_t>(-1);
    if ((now.st_uid != kept.owner || now.st_gid != kept.group) &&
        ::fchown(descriptor(file), owner, static_cast<gid_t>(kept.group)) != 0 &&
        !is_refused_change(errno)) {
      return OsError{errno};
    }
  }
  if (::fchmod(descriptor(file), mode) != 0 && !is_refused_change(errno)) {
    return OsError{errno};
  }
  return {};
}

OsResult<void> remove_in_folder(const FolderEntry& entry, const std::filesystem::path& name) {
  if (::unlinkat(folder_descriptor(entry), name.c_str(), 0) != 0) {
    return OsError{errno};
  }
  return {};
}

}  // namespace tawn::platform
