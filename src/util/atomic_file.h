#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/pending_removal.h"
#include "util/result.h"

namespace tawn::util {

// An operating-system failure: its code and its text.
using IoError = Error<std::error_code>;

// Replaces a file through a temporary sibling: the new content goes to ".NAME.XXXXXX" in the
// target's directory and one rename puts it in place, so readers of the target see the old
// content or all of the new one. NAME is the target's name, cut to its leading characters when
// the whole would be longer than the target's folder takes. The folder is held open from the
// creation on and every step goes through it (platform::FolderEntry), so the file lands in the
// folder it was created in, whatever its path names by then. Commit and discard act at most
// once, whichever comes first; dropping an open file discards it. A failed commit removes the
// temporary file as well, and so does a signal that ends the process while the file is open
// (platform::PendingRemoval).
class AtomicFile {
 public:
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  std::filesystem::path temporary_path() const { return entry_.folder_path / temporary_name_; }
  const std::filesystem::path& target_path() const { return target_path_; }
  bool finalized() const { return finalized_; }

  // Writes all of `bytes` to the temporary file, repeating partial writes.
  Result<void, std::error_code> write_all(std::string_view bytes);

 private:
  friend Result<AtomicFile, std::error_code> create_atomic_file(const std::filesystem::path& target,
                                                                const platform::FolderEntry& entry);
  friend Result<void, std::error_code> commit_atomic_file(AtomicFile& file);
  friend Result<void, std::error_code> discard_atomic_file(AtomicFile& file);

  AtomicFile(platform::FolderEntry entry,
             std::filesystem::path temporary_name,
             std::filesystem::path target_path,
             platform::FileHandle file,
             platform::PendingRemoval pending_removal);

  platform::FolderEntry entry_;
  std::filesystem::path temporary_name_;  // in entry_'s folder
  std::filesystem::path target_path_;
  platform::FileHandle file_;
  platform::PendingRemoval pending_removal_;
  bool finalized_ = false;
};

// Writes all of `bytes` to `file` (platform::write_whole); a write that takes nothing fails as
// "failed to write whole buffer".
Result<void, std::error_code> write_whole(platform::FileHandle& file, std::string_view bytes);

// The leading part of the entry name `name` that leaves room, within `limit` units
// (platform::file_name_units), for the dot before it and the dot and random characters after
// it; whole UTF-8 sequences only, so it stays valid text. It still tells whose file it is, and
// create-new keeps the whole name unique.
std::string_view name_part_that_fits(std::string_view name, std::size_t limit);

// The folder of `target` opened and its final name in it. A target without a final file name
// ("/", ".", "a/..") fails with an invalid-argument error reading "path is a directory"; other
// failures are the system's.
Result<platform::FolderEntry, std::error_code> open_target_entry(
    const std::filesystem::path& target);

// Creates a new, empty temporary sibling of `target` under a fresh random name (a name that
// exists is never reused), in the folder open_target_entry opens now, or in the one `entry`
// holds (`target` then names the file only in messages and temporary_path). Failures are
// open_target_entry's and the system's.
Result<AtomicFile, std::error_code> create_atomic_file(const std::filesystem::path& target);
Result<AtomicFile, std::error_code> create_atomic_file(const std::filesystem::path& target,
                                                       const platform::FolderEntry& entry);

// Flushes the temporary file to storage and renames it over the target, then gives it, private
// until it is in place, its final permissions (platform::give_kept_attributes: those of the
// regular file it replaced, or a new file's for a link or a new target). On a failure before
// the rename the temporary file is removed. Does nothing and succeeds once committed or
// discarded.
Result<void, std::error_code> commit_atomic_file(AtomicFile& file);

// Removes the temporary file. Does nothing and succeeds once committed or discarded.
Result<void, std::error_code> discard_atomic_file(AtomicFile& file);

}  // namespace tawn::util
