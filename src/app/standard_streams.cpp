/*
 * Writes a run's standard output, its deferred documents and its standard error, mapping platform
 * write failures to StreamError. write_all is the one place that classifies a failure.
 * print_run_texts collects the messages of failed writes into the standard error text, which it
 * writes last.
 */
#include "app/standard_streams.h"

#include "platform/os_error.h"

namespace tawn::app {

namespace {

Result<void, StreamError> write_all(platform::StandardStream stream, std::string_view bytes) {
  auto written = platform::write_standard_stream(stream, bytes);
  if (!written) {
    const platform::StreamWriteError& failure = written.error();
    // The system text is kept for both kinds, though print_run_texts reports it only for Failed.
    return Error<StreamError>{failure.reader_gone ? StreamError::ReaderGone : StreamError::Failed,
                              platform::os_error_text(failure.error)};
  }
  return {};
}

}  // namespace

Result<void, StreamError> write_stream_text(platform::StandardStream stream,
                                            std::string_view text) {
  if (text.empty()) {
    return {};
  }
  TAWN_TRY(write_all(stream, text));
  if (text.back() != '\n') {
    TAWN_TRY(write_all(stream, "\n"));
  }
  return {};
}

int print_run_texts(std::string_view stdout_text,
                    std::string stderr_text,
                    int exit_code,
                    const std::vector<util::DeferredWrite>& documents) {
  // Keeps each added message on its own line even when the mode's standard error text lacks a
  // final line feed.
  const auto add_error_line = [&stderr_text](const std::string& line) {
    if (!stderr_text.empty() && stderr_text.back() != '\n') {
      stderr_text += '\n';
    }
    stderr_text += "error: " + line + "\n";
  };
  auto written = write_stream_text(platform::StandardStream::Output, stdout_text);
  if (!written) {
    exit_code = 2;
    if (written.error().code == StreamError::Failed) {
      add_error_line("failed to write standard output: " + written.error().message);
    }
  }
  // After the primary output, which they follow in a shared file; not after a failed one.
  for (const util::DeferredWrite& document : documents) {
    if (!written) {
      break;
    }
    if (auto put = util::write_deferred(document); !put) {
      exit_code = 2;
      add_error_line(document.failure + ": " + put.error().message);
      // The first failed document stops the rest, so later documents are not printed.
      break;
    }
  }
  // Standard error is the last resort: when it fails too, there is nowhere left to say so.
  static_cast<void>(write_stream_text(platform::StandardStream::Error, stderr_text));
  return exit_code;
}

}  // namespace tawn::app
