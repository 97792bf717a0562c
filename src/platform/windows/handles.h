#pragma once

#include <windows.h>

#include "platform/file.h"
#include "platform/os_error.h"

// What the Windows halves of the file modules share about handles and errors.
namespace tawn::platform::windows {

inline HANDLE handle_of(const FileHandle& file) {
  return reinterpret_cast<HANDLE>(file.native());
}

// The calling thread's last system error.
inline OsError last_error() {
  return OsError{static_cast<int>(GetLastError())};
}

}  // namespace tawn::platform::windows
