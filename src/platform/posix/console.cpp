#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/file.h"

namespace tawn::platform {

namespace {

int descriptor(StandardStream stream) {
  return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

// Waits until `fd`, which the caller left non-blocking, is ready for `events`; false (errno
// set) when the wait itself fails.
bool wait_until_ready(int fd, short events) {
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

// A stream or descriptor that takes no byte cannot take the rest: an I/O error, as the
// system would call it.
OsResult<void> write_whole_to(int fd, std::string_view bytes) {
  if (auto written = write_whole(fd, bytes); !written) {
    return written.error().took_nothing ? OsError{EIO} : written.error().error;
  }
  return {};
}

}  // namespace

void prepare_process_writes() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool is_terminal(StandardStream stream) {
  return ::isatty(descriptor(stream)) == 1;
}

bool enable_color_sequences(StandardStream /*stream*/) {
  return true;
}

OsResult<void, StreamWriteError> write_standard_stream(StandardStream stream,
                                                       std::string_view bytes) {
  if (auto written = write_whole_to(descriptor(stream), bytes); !written) {
    const int error = written.error().code;
    return StreamWriteError{error == EPIPE, OsError{error}};
  }
  return {};
}

OsResult<void> write_to_own_descriptor(int descriptor, std::string_view bytes) {
  return write_whole_to(descriptor, bytes);
}

OsResult<std::string> read_standard_input(std::uint64_t max_size) {
  // A file with more than `max_size` bytes still to come is refused before a byte is read,
  // as the source files are.
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at >= 0 && info.st_size > at && static_cast<std::uint64_t>(info.st_size - at) > max_size) {
      return OsError{EFBIG};
    }
  }
  const auto read = [](char* into, std::size_t room) -> OsResult<std::size_t> {
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, into, room);
      if (n >= 0) {
        return static_cast<std::size_t>(n);
      }
      const int error = errno;
      if (error == EINTR) {
        continue;
      }
      // A descriptor inherited in non-blocking mode has no input yet, not a fault.
      if (error == EAGAIN || error == EWOULDBLOCK) {
        if (wait_until_ready(STDIN_FILENO, POLLIN)) {
          continue;
        }
        return OsError{errno};
      }
      return OsError{error};
    }
  };
  return read_stream_to_end(read, max_size, OsError{EFBIG});
}

}  // namespace tawn::platform
