#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tawn::util {

// A document addressed to one of the process's own descriptors (/dev/stdout and the like). It
// is written when the run prints its output, after standard output's text, so that
// `--report json=/dev/stdout > out.txt` puts the document after the primary output, which the
// run prints last.
struct DescriptorDocument {
  int descriptor = -1;
  std::string text;
  std::string failure;  // what a failed write is reported as, before ": " and the system's text
};

// The step of writing a destination that failed.
enum class DestinationStep : std::uint8_t {
  Open,     // creating the temporary sibling, opening the device, or the descriptor is closed
  Write,    // writing the content
  Replace,  // flushing and renaming the temporary sibling into place
};

// Writes `text` to `path` (as written, relative to the current directory), as
// platform::classify_write_target finds it: a device or FIFO is written through, a target
// naming one of the process's own descriptors gives back the document to write later, and
// anything else is replaced through an AtomicFile (a link replaced, not followed). The error
// message is the system's text.
Result<std::optional<DescriptorDocument>, DestinationStep> write_destination(
    const std::filesystem::path& path, std::string_view text);

// Writes `document` whole; the error message is the system's text.
Result<void, DestinationStep> write_descriptor_document(const DescriptorDocument& document);

}  // namespace tawn::util
