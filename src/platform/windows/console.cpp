#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/file.h"
#include "platform/windows/wide_text.h"

namespace tawn::platform {

namespace {

HANDLE handle_of(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

StreamWriteError write_failure(DWORD error) {
  // The reader of a pipe has gone: broken pipe, or "the pipe is being closed".
  return StreamWriteError{error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA,
                          OsError{static_cast<int>(error)}};
}

constexpr std::size_t kMaxChunk = 1U << 20;

// A console shows UTF-16 as it is, whatever its code page; so it takes characters, not the
// bytes write_whole writes, but it stops as that does on a write that takes nothing.
OsResult<void, StreamWriteError> write_console(HANDLE handle, std::string_view bytes) {
  std::wstring text = windows::to_utf16(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min(rest.size(), kMaxChunk));
    if (WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) == 0) {
      return write_failure(GetLastError());
    }
    if (written == 0) {
      return write_failure(ERROR_WRITE_FAULT);
    }
    rest.remove_prefix(written);
  }
  return {};
}

}  // namespace

// Binary mode: a "\n" leaves as one byte, so every output is the bytes the Linux build writes.
void prepare_process_writes() {
  for (FILE* stream : {stdin, stdout, stderr}) {
    // A process started without a stream has no descriptor for it.
    if (const int descriptor = _fileno(stream); descriptor >= 0) {
      _setmode(descriptor, _O_BINARY);
    }
  }
}

bool is_terminal(StandardStream stream) {
  return is_console(handle_of(stream));
}

bool enable_color_sequences(StandardStream stream) {
  const HANDLE handle = handle_of(stream);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
    return true;  // a pipe or file takes the sequences as bytes
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    return true;
  }
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

OsResult<void, StreamWriteError> write_standard_stream(StandardStream stream,
                                                       std::string_view bytes) {
  const HANDLE handle = handle_of(stream);
  if (is_console(handle)) {
    return write_console(handle, bytes);
  }
  if (auto written = write_whole(reinterpret_cast<FileHandle::Native>(handle), bytes); !written) {
    // A stream that takes no byte cannot take the rest.
    return write_failure(written.error().took_nothing
                             ? DWORD{ERROR_WRITE_FAULT}
                             : static_cast<DWORD>(written.error().error.code));
  }
  return {};
}

OsResult<void> write_to_own_descriptor(int /*descriptor*/, std::string_view /*bytes*/) {
  return OsError{ERROR_NOT_SUPPORTED};
}

OsResult<std::string> read_standard_input(std::uint64_t max_size) {
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return std::string();
  }
  // A file with more than `max_size` bytes still to come is refused before a byte is read,
  // as the source files are.
  LARGE_INTEGER length{};
  LARGE_INTEGER at{};
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &length) != 0 &&
      SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT) != 0 &&
      length.QuadPart > at.QuadPart &&
      static_cast<std::uint64_t>(length.QuadPart - at.QuadPart) > max_size) {
    return OsError{ERROR_FILE_TOO_LARGE};
  }
  const auto read = [handle](char* into, std::size_t room) -> OsResult<std::size_t> {
    DWORD count = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(room, 1U << 30));
    if (ReadFile(handle, into, asked, &count, nullptr) == 0) {
      const DWORD error = GetLastError();
      // A pipe whose writer has closed it has simply ended.
      if (error != ERROR_BROKEN_PIPE) {
        return OsError{static_cast<int>(error)};
      }
      count = 0;
    }
    return std::size_t{count};
  };
  return read_stream_to_end(read, max_size, OsError{ERROR_FILE_TOO_LARGE});
}

}  // namespace tawn::platform
