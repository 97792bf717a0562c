#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "util/destination_file.h"
#include "util/result.h"

namespace tawn::app {

// Why a text did not reach its stream.
enum class StreamError : std::uint8_t {
  ReaderGone,  // a pipe whose reader has closed it: the reader chose to stop
  Failed,      // anything else; the message is the system's error text
};

// Writes `text` to `stream` whole, with a final line feed added when it lacks one; nothing
// when it is empty. Expects the writes prepared (platform::prepare_process_writes), so that
// a closed pipe fails as ReaderGone instead of ending the process.
Result<void, StreamError> write_stream_text(platform::StandardStream stream, std::string_view text);

// Prints a run's two texts, standard output first, then the `documents` addressed to the
// process's own descriptors (in order, each written as it is), then standard error; returns
// the exit code to end with: `exit_code`, or 2 when standard output or a document could not be
// written. That failure adds "error: failed to write standard output: {system error}" (a
// document: "error: " and its failure text, ": " and the system's) to standard error, except
// for a reader of standard output that has gone, which ends the run without a word. A failure
// of standard error itself leaves nothing to tell.
int print_run_texts(std::string_view stdout_text,
                    std::string stderr_text,
                    int exit_code,
                    const std::vector<util::DeferredWrite>& documents = {});

}  // namespace tawn::app
