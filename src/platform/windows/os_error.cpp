/*
 * Turns Windows system error codes into the program's portable forms. classify sorts a code into
 * an OsErrorKind, and to_error_code builds on that, giving a few more codes their own portable
 * errc and keeping any other as a raw system code. os_error_message asks the system for readable
 * text, and os_error_text adds the number to it.
 */
#include "platform/os_error.h"

#include <windows.h>

#include "platform/windows/system_errors.h"
#include "platform/windows/wide_text.h"

namespace tawn::platform {

// A code not listed here, zero included, is Other.
OsErrorKind classify(OsError error) {
  switch (error.code) {
    // Every way the system says that a path leads nowhere.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return OsErrorKind::NotFound;
    case ERROR_DIRECTORY:
      return OsErrorKind::NotADirectory;
    case windows::kErrorDirectoryNotSupported:
      return OsErrorKind::IsADirectory;
    // CREATE_NEW reports a taken name as the first, some calls as the second.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OsErrorKind::AlreadyExists;
    case ERROR_FILE_TOO_LARGE:
      return OsErrorKind::TooLarge;
    default:
      return OsErrorKind::Other;
  }
}

std::string os_error_message(OsError error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, so LocalFree must release it. Language 0 lets the system choose the language.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr,
      static_cast<DWORD>(error.code),
      0,
      reinterpret_cast<wchar_t*>(&buffer),
      0,
      nullptr);
  // A code the system has no text for, such as 12345, reads "system error 12345".
  if (length == 0 || buffer == nullptr) {
    return "system error " + std::to_string(error.code);
  }
  // The length counts characters without the terminating null.
  std::wstring_view text(buffer, length);
  // The system's messages end in a line break, which a one-line message must not carry.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  // Converted before LocalFree, as text points into the system's buffer.
  std::string message = windows::to_utf8(text);
  LocalFree(buffer);
  return message;
}

// For code 2 this is the system's message followed by " (os error 2)".
std::string os_error_text(OsError error) {
  return os_error_message(error) + " (os error " + std::to_string(error.code) + ")";
}

std::error_code to_error_code(OsError error) {
  switch (classify(error)) {
    case OsErrorKind::NotFound:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case OsErrorKind::NotADirectory:
      return std::make_error_code(std::errc::not_a_directory);
    case OsErrorKind::IsADirectory:
      return std::make_error_code(std::errc::is_a_directory);
    case OsErrorKind::AlreadyExists:
      return std::make_error_code(std::errc::file_exists);
    case OsErrorKind::TooLarge:
      return std::make_error_code(std::errc::file_too_large);
    case OsErrorKind::Other:
      break;
  }
  // Only codes of kind Other reach here. Sharing violations count as denied access, and the rest
  // keep their code in the system category.
  switch (error.code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return std::make_error_code(std::errc::broken_pipe);
    default:
      return {error.code, std::system_category()};
  }
}

}  // namespace tawn::platform
