/*
 * Lists a directory's entries, leaving out "." and "..", each typed by the listing or, where the
 * listing gives no type, by a lookup that does not follow links. Any failure returns a
 * ListingError with the path that failed, never a partial list.
 */
#include "platform/directory.h"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace tawn::platform {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

OsResult<std::vector<DirectoryEntry>, ListingError> list_directory(
    const std::filesystem::path& path) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    return ListingError{OsError{errno}, path};
  }
  std::vector<DirectoryEntry> entries;
  // readdir returns null both at the end and on failure; only errno, cleared here, tells the two
  // apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    FileType type = FileType::Other;
    switch (entry->d_type) {
      case DT_DIR:
        type = FileType::Directory;
        break;
      case DT_REG:
        type = FileType::Regular;
        break;
      case DT_LNK:
        type = FileType::Symlink;
        break;
      case DT_UNKNOWN: {
        // Some file systems leave the type out of the listing.
        const std::filesystem::path full = path / name;
        auto status = link_status(full);
        if (!status) {
          return ListingError{status.error(), full};
        }
        type = status->type;
        // Cleared again so that errno left by the lookup is not taken for a readdir failure below.
        errno = 0;
        break;
      }
      // Any other type, such as a FIFO, socket or device, stays Other.
      default:
        break;
    }
    entries.push_back(DirectoryEntry{std::string(name), type, false, {}});
  }
  if (errno != 0) {
    return ListingError{OsError{errno}, path};
  }
  return entries;
}

}  // namespace tawn::platform
