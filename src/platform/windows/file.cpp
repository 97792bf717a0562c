#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/file_status.h"
#include "platform/windows/handles.h"
#include "platform/windows/system_errors.h"

namespace tawn::platform {

namespace {

using windows::handle_of;
using windows::last_error;

// Every file is opened sharing read, write and delete, as POSIX files are: tawn must never
// stop another program from changing or removing what it reads.
OsResult<FileHandle> open_file(const std::filesystem::path& path,
                               DWORD access,
                               DWORD disposition,
                               DWORD flags) {
  HANDLE handle = CreateFileW(path.c_str(),
                              access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr,
                              disposition,
                              flags,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return last_error();
  }
  return FileHandle(reinterpret_cast<FileHandle::Native>(handle));
}

// Appends to `text` from `file` until its end, growing `text` from `capacity` on; fails with
// ERROR_FILE_TOO_LARGE once more than `max_size` bytes have come.
OsResult<void> read_to_end(const FileHandle& file,
                           std::string& text,
                           std::uint64_t capacity,
                           std::uint64_t max_size) {
  std::size_t size = text.size();
  for (;;) {
    if (size == text.size()) {
      const std::size_t grown = grown_read_buffer(size, capacity, max_size);
      if (grown == size) {
        return OsError{ERROR_FILE_TOO_LARGE};
      }
      text.resize(grown);
    }
    const std::size_t room = std::min<std::size_t>(text.size() - size, 1U << 30);
    DWORD count = 0;
    if (ReadFile(handle_of(file), text.data() + size, static_cast<DWORD>(room), &count, nullptr) ==
        0) {
      // A pipe whose writer has closed it has simply ended.
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        break;
      }
      return last_error();
    }
    if (count == 0) {
      break;
    }
    size += count;
  }
  text.resize(size);
  return {};
}

constexpr std::size_t kUnknownSizeCapacity = 1 << 16;

// Whether the open `file` is a directory, which a read must refuse as POSIX does.
bool is_directory(const FileHandle& file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle_of(file), &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether `handle` is a pipe in no-wait mode, whose writes take what fits and return at once.
bool is_no_wait_pipe(HANDLE handle) {
  DWORD state = 0;
  return GetFileType(handle) == FILE_TYPE_PIPE &&
         GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != 0 &&
         (state & PIPE_NOWAIT) != 0;
}

// Whether `full`, in the device namespace, names a file or folder of a drive ("\\\\.\\C:\\dir"),
// which is the file "C:\\dir" and no device; the drive itself ("\\\\.\\C:") is one.
bool names_a_drive_path(std::wstring_view full) {
  constexpr std::size_t kPrefix = 4;  // "\\\\.\\"
  if (full.size() < kPrefix + 3 || full[kPrefix + 1] != L':' || full[kPrefix + 2] != L'\\') {
    return false;
  }
  const wchar_t letter = full[kPrefix] | 0x20;
  return letter >= L'a' && letter <= L'z';
}

// Whether the system takes `path` for a device: a reserved name such as NUL, CON or COM1 (in
// the forms this Windows version reserves), or a path in the device namespace.
bool names_a_device(const std::filesystem::path& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      return false;
    }
    if (length < full.size()) {
      full.resize(length);
      return full.starts_with(L"\\\\.\\") && !names_a_drive_path(full);
    }
    full.resize(length);
  }
}

}  // namespace

void FileHandle::close() {
  if (native_ != kInvalid) {
    CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = kInvalid;
  }
}

std::size_t file_name_units(std::string_view name) {
  // Each UTF-8 sequence is one UTF-16 unit, or two when it needs four bytes; a stray
  // continuation byte adds nothing, as it belongs to no character the system would count.
  std::size_t units = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0U) != 0x80U) {
      units += byte >= 0xF0U ? 2 : 1;
    }
  }
  return units;
}

std::size_t max_file_name_units(const std::filesystem::path& /*directory*/) {
  return kMaxFileNameUnits;
}

WriteTarget classify_write_target(const std::filesystem::path& path) {
  if (names_a_device(path)) {
    return {WriteTargetKind::Device};
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return {};
  }
  // A link or junction is replaced only when it leads to a regular file or nowhere.
  auto followed = platform::status(path);
  if (!followed || followed->type == FileType::Regular) {
    return {};
  }
  return {WriteTargetKind::LinkToOther};
}

OsResult<FileHandle> open_device_for_writing(const std::filesystem::path& path) {
  auto file = open_file(path, GENERIC_WRITE, OPEN_EXISTING, 0);
  if (!file) {
    return file;
  }
  const DWORD type = GetFileType(handle_of(*file));
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
    return FileHandle();
  }
  return file;
}

OsResult<std::string, ReadFileError> read_regular_file(const std::filesystem::path& path,
                                                       std::uint64_t max_size) {
  // Backup semantics let a directory open, so that it fails as a directory rather than as
  // "access denied". The open itself waits for another client's oplock to be broken.
  auto file = open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) {
    // A pipe whose every instance is taken is refused at the open; it is a pipe all the same.
    return ReadFileError{file.error().code == ERROR_PIPE_BUSY, file.error()};
  }
  if (is_directory(*file)) {
    return ReadFileError{false, OsError{windows::kErrorDirectoryNotSupported}};
  }
  if (GetFileType(handle_of(*file)) != FILE_TYPE_DISK) {
    return ReadFileError{true, OsError{}};
  }
  LARGE_INTEGER size;
  const bool sized = GetFileSizeEx(handle_of(*file), &size) != 0 && size.QuadPart > 0;
  if (sized && static_cast<std::uint64_t>(size.QuadPart) > max_size) {
    return ReadFileError{false, OsError{ERROR_FILE_TOO_LARGE}};
  }
  const std::uint64_t capacity =
      sized ? static_cast<std::uint64_t>(size.QuadPart) + 1 : kUnknownSizeCapacity;
  std::string text;
  if (auto read = read_to_end(*file, text, capacity, max_size); !read) {
    return ReadFileError{false, read.error()};
  }
  return text;
}

OsResult<FileHandle> create_new_file(const std::filesystem::path& path) {
  // Open for deletion as well, which a rename by its handle needs.
  return open_file(path, GENERIC_WRITE | DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
}

OsResult<void, WholeWriteError> write_whole(FileHandle::Native file, std::string_view bytes) {
  const auto handle = reinterpret_cast<HANDLE>(file);
  while (!bytes.empty()) {
    // Pipes and consoles refuse very large single writes for lack of buffer space.
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), 1U << 20);
    DWORD written = 0;
    if (WriteFile(handle, bytes.data(), static_cast<DWORD>(chunk), &written, nullptr) == 0) {
      return WholeWriteError{false, last_error()};
    }
    if (written == 0) {
      // A full pipe in no-wait mode takes nothing, as a full non-blocking descriptor does on
      // POSIX: its reader is waited for.
      if (is_no_wait_pipe(handle)) {
        Sleep(1);
        continue;
      }
      return WholeWriteError{true, OsError{}};
    }
    bytes.remove_prefix(written);
  }
  return {};
}

OsResult<void> sync_file(FileHandle& file) {
  if (FlushFileBuffers(handle_of(file)) == 0) {
    return last_error();
  }
  return {};
}

OsResult<void> rename_replacing(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
      0) {
    return last_error();
  }
  return {};
}

OsResult<void> remove_file(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str()) != 0) {
    return {};
  }
  const OsError error = last_error();
  // A temporary file made read-only for its target must still go when the rename fails.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (error.code != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == 0 ||
      DeleteFileW(path.c_str()) == 0) {
    return error;
  }
  return {};
}

}  // namespace tawn::platform
