#include "platform/file_status.h"

#include <windows.h>

#include <memory>
#include <system_error>

#include "platform/windows/handles.h"
#include "platform/windows/reparse_point.h"

namespace tawn::platform {

namespace {

using windows::last_error;

struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::uint64_t size_of(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The reparse tag of the entry at `path`, read from its directory's listing.
OsResult<DWORD> reparse_tag_of(const std::filesystem::path& path) {
  WIN32_FIND_DATAW data;
  HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return last_error();
  }
  FindClose(search);
  return data.dwReserved0;
}

// Opens `path` for reading its metadata only; directories open too.
UniqueHandle open_for_metadata(const std::filesystem::path& path) {
  HANDLE handle = CreateFileW(path.c_str(),
                              FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The familiar form of a path: drive paths and UNC shares without the "\\?\" prefix, and drive
// paths without the device prefix "\\.\" either.
std::wstring without_long_path_prefix(std::wstring path) {
  constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  if (path.starts_with(kUncPrefix)) {
    return L"\\\\" + path.substr(kUncPrefix.size());
  }
  constexpr std::size_t kPrefix = 4;
  const bool prefixed = path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\");
  if (prefixed && path.size() >= kPrefix + 2 && path[kPrefix + 1] == L':' &&
      (path.size() == kPrefix + 2 || path[kPrefix + 2] == L'\\')) {
    return path.substr(kPrefix);
  }
  return path;
}

}  // namespace

OsResult<FileStatus> link_status(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) == 0) {
    return last_error();
  }
  FileStatus status;
  status.hidden_attribute = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  DWORD tag = 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    auto found = reparse_tag_of(path);
    if (!found) {
      return found.error();
    }
    tag = *found;
  }
  status.type = windows::entry_type(data.dwFileAttributes, tag);
  if (status.type == FileType::Regular) {
    status.size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
  }
  return status;
}

OsResult<FileStatus> status(const std::filesystem::path& path) {
  const UniqueHandle handle = open_for_metadata(path);
  if (!handle) {
    return last_error();
  }
  FileStatus status;
  // A device (NUL, CON, a pipe) is neither file nor directory, and has no file information.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return status;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle.get(), &info) == 0) {
    return last_error();
  }
  status.hidden_attribute = (info.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.type = FileType::Directory;
  } else {
    status.type = FileType::Regular;
    status.size = size_of(info.nFileSizeHigh, info.nFileSizeLow);
  }
  return status;
}

OsResult<FileIdentity> file_identity(const std::filesystem::path& path) {
  const UniqueHandle handle = open_for_metadata(path);
  if (!handle) {
    return last_error();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle.get(), &info) == 0) {
    return last_error();
  }
  return FileIdentity{info.dwVolumeSerialNumber, size_of(info.nFileIndexHigh, info.nFileIndexLow)};
}

std::optional<FileIdentity> open_regular_file_identity(int descriptor) {
  constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (descriptor < 0 || descriptor > 2) {
    return std::nullopt;
  }
  // The process's own handle, not to be closed.
  HANDLE handle = GetStdHandle(kStreams[descriptor]);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber, size_of(info.nFileIndexHigh, info.nFileIndexLow)};
}

bool share_open_file(int first, int second) {
  return first == second;
}

OsResult<EntryStatus> link_status_with_identity(const std::filesystem::path& path) {
  auto entry = link_status(path);
  if (!entry) {
    return entry.error();
  }
  return EntryStatus{*entry, std::nullopt};
}

bool entry_exists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool has_hidden_attribute(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// The final path of the opened file, links and junctions resolved, in the drive-letter form
// (C:\dir\file.py) rather than the long-path form (\\?\C:\dir\file.py).
OsResult<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  const UniqueHandle handle = open_for_metadata(path);
  if (!handle) {
    return last_error();
  }
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle.get(),
                                                   buffer.data(),
                                                   static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      const OsError error = last_error();
      // Wine names no final path beyond MAX_PATH, whatever the buffer; the library resolves
      // the drive form of such a path, as long as it is, without asking for it.
      if (error.code != ERROR_MORE_DATA) {
        return error;
      }
      std::error_code library_error;
      std::filesystem::path resolved =
          std::filesystem::canonical(without_long_path_prefix(path.native()), library_error);
      if (library_error) {
        return error;
      }
      return resolved;
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(without_long_path_prefix(std::move(buffer)));
    }
    buffer.resize(length);
  }
}

}  // namespace tawn::platform
