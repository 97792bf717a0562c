#include "platform/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tawn::platform {

namespace {

int descriptor(StandardStream stream) {
  return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

StreamWriteError write_failure(int error) {
  return StreamWriteError{error == EPIPE, OsError{error}};
}

}  // namespace

void prepare_standard_streams() {
  std::signal(SIGPIPE, SIG_IGN);
}

bool is_terminal(StandardStream stream) {
  return ::isatty(descriptor(stream)) == 1;
}

bool enable_color_sequences(StandardStream /*stream*/) {
  return true;
}

OsResult<void, StreamWriteError> write_standard_stream(StandardStream stream,
                                                       std::string_view bytes) {
  const int fd = descriptor(stream);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    // A descriptor inherited in non-blocking mode is full, not broken.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
      return write_failure(errno);
    }
    return write_failure(error);
  }
  return {};
}

OsResult<std::string> read_standard_input() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) {
      return text;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return OsError{errno};
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace tawn::platform
