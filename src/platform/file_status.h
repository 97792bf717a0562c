#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/os_error.h"

namespace tawn::platform {

// A symbolic link is any entry the system resolves to another path: on Windows a reparse point
// whose tag is a name surrogate (symbolic link, junction). Links are never followed by a walk.
enum class FileType : std::uint8_t { Regular, Directory, Symlink, Other };

struct FileStatus {
  FileType type = FileType::Other;
  std::uint64_t size = 0;         // bytes, for regular files
  bool hidden_attribute = false;  // the system's hidden flag; always false on POSIX
};

// The entry at `path` itself, a link not followed (lstat).
OsResult<FileStatus> link_status(const std::filesystem::path& path);

// What `path` resolves to, links followed (stat).
OsResult<FileStatus> status(const std::filesystem::path& path);

// What tells one file from another whatever name reaches it: the device and inode on POSIX,
// the volume serial number and file index on Windows. Two hard links, a file seen through a
// bind mount and two spellings on a case-folding file system have one identity.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` resolves to, links followed; one metadata read (on Windows an
// open for attributes only). Fails when nothing is there.
OsResult<FileIdentity> file_identity(const std::filesystem::path& path);

// The entry at `path` itself (lstat), with its identity where the same metadata read gives it
// (POSIX; none on Windows, where it takes an open).
struct EntryStatus {
  FileStatus status;
  std::optional<FileIdentity> identity;
};
OsResult<EntryStatus> link_status_with_identity(const std::filesystem::path& path);

// The identity of the regular file the process's descriptor `descriptor` is open on; none when
// it is closed or open on anything else (a terminal, pipe or device). On Windows only the
// standard streams 0, 1 and 2 are known, by their handles.
std::optional<FileIdentity> open_regular_file_identity(int descriptor);

// Whether the process's descriptors `first` and `second` are one open file, the one a
// duplicate of the other, so that writes through them follow one another: the same descriptor,
// or on Linux one open file description (kcmp). False where the system cannot tell.
bool share_open_file(int first, int second);

// Whether anything, even a dangling link, is at `path`.
bool entry_exists(const std::filesystem::path& path);

// Whether a walk skips an entry as hidden: its name starts with ".", or the system marks it
// hidden (`hidden_attribute`, from a listing or a status).
bool is_hidden_entry(std::string_view name, bool hidden_attribute);

// The system's hidden flag of the entry at `path`, link not followed; false on POSIX without
// asking the system, and false when the entry cannot be inspected.
bool has_hidden_attribute(const std::filesystem::path& path);

// The absolute path of `path` with every link resolved and no "." or ".." (realpath); fails
// when the path does not exist.
OsResult<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace tawn::platform
