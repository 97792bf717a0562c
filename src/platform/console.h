#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace tawn::platform {

enum class StandardStream : std::uint8_t { Output, Error };

// Called once at start, before anything is written: a write that cannot go on must fail
// instead of ending the process, whether a pipe's reader has gone (SIGPIPE) or a file would
// outgrow the process's size limit (SIGXFSZ, EFBIG instead), both ignored on POSIX; and the
// standard streams carry bytes unchanged (binary mode on Windows).
void prepare_process_writes();

// Whether `stream` is an interactive terminal (isatty; the console API on Windows).
bool is_terminal(StandardStream stream);

// Makes a terminal `stream` interpret colour escape sequences (virtual terminal processing on
// a Windows console); true when it will. Nothing to do on POSIX.
bool enable_color_sequences(StandardStream stream);

// Why a write to a standard stream failed.
struct StreamWriteError {
  bool reader_gone = false;  // a pipe whose reader has closed it
  OsError error;
};

// Writes all of `bytes` to `stream`, waiting while a non-blocking stream is full.
OsResult<void, StreamWriteError> write_standard_stream(StandardStream stream,
                                                       std::string_view bytes);

// Writes all of `bytes` through the process's own `descriptor`, as a standard stream is
// written.
OsResult<void> write_to_own_descriptor(int descriptor, std::string_view bytes);

// The whole of standard input, as bytes, waiting while a non-blocking stream has none yet.
// Past `max_size` bytes it fails with the system's "file too large" error (classified
// TooLarge), having held no more than `max_size` bytes; a file with more than that still to
// come fails before any read.
OsResult<std::string> read_standard_input(std::uint64_t max_size);

}  // namespace tawn::platform
