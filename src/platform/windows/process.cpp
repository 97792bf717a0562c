#include "platform/process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <thread>

#include "platform/windows/wide_text.h"

namespace tawn::platform {

// The narrow argv of the C runtime is in the ANSI code page and loses characters; the UTF-16
// command line has them all.
std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A name with an unpaired surrogate must still open its file.
    arguments.push_back(windows::to_utf8_keeping_surrogates(wide[i]));
  }
  LocalFree(wide);
  return arguments;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide_name = windows::to_utf16(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      // Zero is both "not set" and "set to the empty text"; the error code tells them apart.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return windows::to_utf8(value);
    }
    value.resize(length);
  }
}

std::uint32_t processor_count() {
  // The count is 0 where the system does not tell it, and every use of it sizes some work.
  return std::max(1U, std::thread::hardware_concurrency());
}

std::uint64_t process_id() {
  return GetCurrentProcessId();
}

}  // namespace tawn::platform
