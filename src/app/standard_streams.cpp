#include "app/standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

namespace tawn::app {

namespace {

Result<void, StreamError> write_all(int fd, std::string_view bytes) {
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
      return Error<StreamError>{StreamError::Failed, util::os_error_text(errno)};
    }
    if (error == EPIPE) {
      return Error<StreamError>{StreamError::ReaderGone, util::os_error_text(error)};
    }
    return Error<StreamError>{StreamError::Failed, util::os_error_text(error)};
  }
  return {};
}

}  // namespace

Result<void, StreamError> write_stream_text(int fd, std::string_view text) {
  if (text.empty()) {
    return {};
  }
  TAWN_TRY(write_all(fd, text));
  if (text.back() != '\n') {
    TAWN_TRY(write_all(fd, "\n"));
  }
  return {};
}

int print_run_texts(std::string_view stdout_text, std::string stderr_text, int exit_code) {
  auto written = write_stream_text(STDOUT_FILENO, stdout_text);
  if (!written) {
    exit_code = 2;
    if (written.error().code == StreamError::Failed) {
      if (!stderr_text.empty() && stderr_text.back() != '\n') {
        stderr_text += '\n';
      }
      stderr_text += "error: failed to write standard output: " + written.error().message + "\n";
    }
  }
  // Standard error is the last resort: when it fails too, there is nowhere left to say so.
  static_cast<void>(write_stream_text(STDERR_FILENO, stderr_text));
  return exit_code;
}

}  // namespace tawn::app
