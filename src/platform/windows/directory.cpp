/*
 * Lists one directory on Windows with FindFirstFileExW and FindNextFileW, converting each name to
 * UTF-8 and skipping the "." and ".." entries. A SearchCloser ends the search on every return once
 * it has started. An empty drive root is turned into an empty list rather than an error.
 */
#include "platform/directory.h"

#include <windows.h>

#include "platform/windows/reparse_point.h"
#include "platform/windows/wide_text.h"

namespace tawn::platform {

namespace {

// Closes the search handle when the listing returns, whether it succeeds or fails.
struct SearchCloser {
  HANDLE search;
  ~SearchCloser() { FindClose(search); }
};

}  // namespace

OsResult<std::vector<DirectoryEntry>, ListingError> list_directory(
    const std::filesystem::path& path) {
  WIN32_FIND_DATAW data;
  // The pattern "*" matches every name in the folder, hidden ones included.
  const std::filesystem::path pattern = path / L"*";
  HANDLE search = FindFirstFileExW(pattern.c_str(),
                                   FindExInfoBasic,
                                   &data,
                                   FindExSearchNameMatch,
                                   nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A drive's root has no "." entry, so an empty one matches nothing.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::vector<DirectoryEntry>{};
    }
    return ListingError{OsError{static_cast<int>(error)}, path};
  }
  const SearchCloser closer{search};
  std::vector<DirectoryEntry> entries;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") {
      continue;
    }
    DirectoryEntry entry{windows::to_utf8(name),
                         windows::entry_type(data.dwFileAttributes, data.dwReserved0),
                         (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0,
                         {}};
    // A name that does not come back unchanged from UTF-8 keeps its UTF-16 form in native_name.
    if (windows::to_utf16(entry.name) != name) {
      entry.native_name = name;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &data) != 0);
  // The loop ends when FindNextFileW fails; only ERROR_NO_MORE_FILES means the listing is
  // complete, and any other error discards the gathered entries.
  if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
    return ListingError{OsError{static_cast<int>(error)}, path};
  }
  return entries;
}

}  // namespace tawn::platform
