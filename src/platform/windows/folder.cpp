#include "platform/folder.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/handles.h"

namespace tawn::platform {
namespace {

using windows::handle_of;
using windows::last_error;

std::filesystem::path path_in_folder(const FolderEntry& entry, const std::filesystem::path& name) {
  return entry.folder_path / name;
}

// FILE_RENAME_INFO as the rename of Windows 10 1809 on reads it: flags in place of the single
// replace switch. Spelled out here, as the headers give it only for that target version.
struct RenameRequest {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;  // bytes
  WCHAR file_name[1];
};
constexpr FILE_INFO_BY_HANDLE_CLASS kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kRenameIgnoreReadOnly = 0x40;

// Renames the open `file` to `name` in the folder `folder`: the name is taken in that folder,
// whatever path leads to it now.
bool rename_by_handle(HANDLE file,
                      HANDLE folder,
                      const std::wstring& name,
                      FILE_INFO_BY_HANDLE_CLASS kind,
                      DWORD flags) {
  const std::size_t name_bytes = name.size() * sizeof(WCHAR);
  std::vector<std::byte> buffer(offsetof(RenameRequest, file_name) + name_bytes + sizeof(WCHAR));
  auto* request = reinterpret_cast<RenameRequest*>(buffer.data());
  request->flags = flags;
  request->root_directory = folder;
  request->file_name_length = static_cast<DWORD>(name_bytes);
  std::memcpy(request->file_name, name.c_str(), name_bytes + sizeof(WCHAR));
  return SetFileInformationByHandle(file, kind, request, static_cast<DWORD>(buffer.size())) != 0;
}

bool is_read_only_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The rename of systems before Windows 10 1809, and of Wine, which takes no name relative to a
// folder handle here: by path, which the held folder keeps leading to it. A read-only target
// loses the attribute for the rename and gets it back when the rename fails.
OsResult<void> rename_clearing_read_only(const FolderEntry& entry,
                                         const std::filesystem::path& from) {
  const std::filesystem::path source = path_in_folder(entry, from);
  const std::filesystem::path target = path_in_folder(entry, entry.name);
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(source.c_str(), target.c_str(), kFlags) != 0) {
    return {};
  }
  const OsError error = last_error();
  if (error.code != ERROR_ACCESS_DENIED || !is_read_only_file(target)) {
    return error;
  }
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (SetFileAttributesW(target.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == 0) {
    return error;
  }
  if (MoveFileExW(source.c_str(), target.c_str(), kFlags) != 0) {
    return {};
  }
  const OsError retried = last_error();
  (void)SetFileAttributesW(target.c_str(), attributes);
  return retried;
}

}  // namespace

OsResult<FolderEntry> open_folder_entry(const std::filesystem::path& folder_path,
                                        const std::filesystem::path& name) {
  // Not shared for deletion: while it is held the folder can be neither renamed nor removed,
  // so its path keeps leading to it.
  HANDLE folder = CreateFileW(folder_path.empty() ? L"." : folder_path.c_str(),
                              FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    // What is missing is a folder on the destination's path, as a create there would say.
    const DWORD error = GetLastError();
    return OsError{static_cast<int>(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error)};
  }
  return FolderEntry{
      std::make_shared<const FileHandle>(reinterpret_cast<FileHandle::Native>(folder)),
      folder_path,
      name};
}

std::size_t max_file_name_units(const FolderEntry& /*entry*/) {
  return kMaxFileNameUnits;
}

bool is_foreign_entry_in_sticky_folder(const FolderEntry& /*entry*/) {
  return false;
}

OsResult<FileHandle> create_new_file_in(const FolderEntry& entry,
                                        const std::filesystem::path& name) {
  return create_new_file(path_in_folder(entry, name));
}

KeptAttributes kept_attributes(const FolderEntry& entry) {
  const DWORD attributes = GetFileAttributesW(path_in_folder(entry, entry.name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return {};
  }
  return {true, (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1U : 0U, 0, 0};
}

OsResult<void> rename_over_entry(const FolderEntry& entry,
                                 const std::filesystem::path& from,
                                 FileHandle& file) {
  if (rename_by_handle(handle_of(file),
                       handle_of(*entry.folder),
                       entry.name.native(),
                       kFileRenameInfoEx,
                       kRenameReplaceIfExists | kRenamePosixSemantics | kRenameIgnoreReadOnly)) {
    return {};
  }
  const DWORD error = GetLastError();
  // Only a system without this form of the rename falls back; any other failure is the
  // rename's own.
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_INVALID_FUNCTION && error != ERROR_CALL_NOT_IMPLEMENTED) {
    return OsError{static_cast<int>(error)};
  }
  return rename_clearing_read_only(entry, from);
}

OsResult<void> give_kept_attributes(FileHandle& file, const KeptAttributes& kept) {
  if (!kept.regular || kept.mode == 0) {
    return {};
  }
  // Zero times leave the file's times as they are.
  FILE_BASIC_INFO info{};
  info.FileAttributes = FILE_ATTRIBUTE_READONLY;
  if (SetFileInformationByHandle(handle_of(file), FileBasicInfo, &info, sizeof info) == 0) {
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
      return OsError{static_cast<int>(error)};
    }
  }
  return {};
}

OsResult<void> remove_in_folder(const FolderEntry& entry, const std::filesystem::path& name) {
  return remove_file(path_in_folder(entry, name));
}

}  // namespace tawn::platform
