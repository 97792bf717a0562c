#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/os_error.h"

namespace tawn::platform {

// One entry of a directory listing; "." and ".." are never listed.
struct DirectoryEntry {
  std::string name;                 // UTF-8; on Windows an unpaired surrogate shows as U+FFFD
  FileType type = FileType::Other;  // of the entry itself, a link not followed
  bool hidden_attribute = false;    // the system's hidden flag; always false on POSIX
  // The system's own name when `name` cannot spell it (on Windows, a name with an unpaired
  // surrogate), so that the entry can still be opened; empty when `name` is exact.
  std::filesystem::path::string_type native_name;
};

// Why a listing failed: the system's error and the path it failed on, the directory itself or
// one of its entries whose type had to be asked for separately.
struct ListingError {
  OsError error;
  std::filesystem::path path;
};

// The entries of the directory `path`, in the order the system gives them.
OsResult<std::vector<DirectoryEntry>, ListingError> list_directory(
    const std::filesystem::path& path);

}  // namespace tawn::platform
