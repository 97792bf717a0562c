#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/file.h"
#include "platform/os_error.h"

namespace tawn::platform {

// One entry reached through its folder, held open: whatever the folder's path names later (the
// folder moved, a link put in its place), the entry stays the one in the folder that was
// opened, and a name of any length that the folder takes is reached without a longer path.
// On Windows the folder is held so that it can be neither renamed nor removed. Copies share
// the folder.
struct FolderEntry {
  std::shared_ptr<const FileHandle> folder;
  std::filesystem::path folder_path;  // as given: "" for the current directory
  std::filesystem::path name;         // a single name in the folder
};

// Opens the folder `folder_path` ("" for the current directory) and names `name` in it.
OsResult<FolderEntry> open_folder_entry(const std::filesystem::path& folder_path,
                                        const std::filesystem::path& name);

// The longest entry name the entry's folder takes, in the units of `file_name_units`.
std::size_t max_file_name_units(const FolderEntry& entry);

// Whether the entry is one that only its owner, the folder's owner or the system may replace
// and the process is none of the first two: in a sticky folder (mode 01000), an existing entry
// owned by neither the process's user nor the folder's owner. Such an entry is refused to root
// too, as the system refuses root's writes into it. Always false on Windows.
bool is_foreign_entry_in_sticky_folder(const FolderEntry& entry);

// Creates the sibling `name` of `entry`, in its folder, as create_new_file does.
OsResult<FileHandle> create_new_file_in(const FolderEntry& entry,
                                        const std::filesystem::path& name);

// What the file replacing `entry` takes over from it: a regular file's permission bits and, on
// POSIX, its owner and group; nothing from a link, a directory or a missing entry, whose
// replacement gets a new file's permissions.
struct KeptAttributes {
  bool regular = false;
  std::uint32_t mode = 0;   // permission bits (POSIX), or the read-only attribute (Windows)
  std::uint32_t owner = 0;  // POSIX only
  std::uint32_t group = 0;  // POSIX only
};

// The attributes of the entry itself (a link is not followed); none found is a new file's.
KeptAttributes kept_attributes(const FolderEntry& entry);

// Renames the sibling `from` (in the entry's folder, open as `file`) over the entry, in one
// step. On Windows the rename goes by `file`'s handle and replaces a read-only entry too.
OsResult<void> rename_over_entry(const FolderEntry& entry,
                                 const std::filesystem::path& from,
                                 FileHandle& file);

// Gives `file`, in place now, `kept` (a new file's permissions when it is not `regular`): on
// POSIX the mode bits, and the owner and group as far as the process may set them (root: both;
// another user: a group it belongs to). A change the file system or the system refuses
// (EPERM, ENOTSUP, EOPNOTSUPP) is left undone: the file is written, as a redirect into it
// would be.
OsResult<void> give_kept_attributes(FileHandle& file, const KeptAttributes& kept);

// Removes the sibling `name` of `entry`, a read-only one too.
OsResult<void> remove_in_folder(const FolderEntry& entry, const std::filesystem::path& name);

}  // namespace tawn::platform
