#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "util/result.h"

namespace tawn::util {

// A write left for the run to make when it prints its output: a document addressed to one of
// the process's own descriptors (/dev/stdout and the like). It follows standard output's text,
// so that `--report json=/dev/stdout > out.txt` puts the document after the primary output,
// which the run prints last.
struct DeferredWrite {
  int descriptor = -1;
  std::string text;
  std::string failure;  // what a failed write is reported as, before ": " and the system's text
};

// The step of writing a destination that failed.
enum class DestinationStep : std::uint8_t {
  Open,     // creating the temporary sibling or opening the device
  Write,    // writing the content
  Replace,  // flushing and renaming the temporary sibling into place
};

// Whether the write that replaces a file reaches the file a link at its path leads to.
enum class FollowLink : bool { No, Yes };

// `target`, what validation found `path` to be, with the entry that a File's replacement goes
// through held open in the folder it is checked in now: the folder of `path` itself (a link
// is replaced), or with FollowLink::Yes that of the file `path` leads to, whose name is then
// the one in its own folder. Left without one when the folder cannot be opened, so the write
// meets the failure, or when `path` names no entry.
platform::WriteTarget hold_write_target(const std::filesystem::path& path,
                                        platform::WriteTarget target,
                                        FollowLink follow);

// Writes `text` to `path` (as written, relative to the current directory) as its validation
// classified it (`target`): a File is replaced through an AtomicFile (a link replaced, not
// followed), in the folder that `target` holds when it holds one, a Device is written through
// (replaced after all when it has been swapped for something else since), and for an OwnDescriptor
// the write is deferred: it comes back, to be reported as `failure` if it fails. Validation refuses
// every other kind, which must not come here. The error message is the system's text.
Result<std::optional<DeferredWrite>, DestinationStep> write_destination(
    const std::filesystem::path& path,
    const platform::WriteTarget& target,
    std::string_view text,
    std::string failure);

// Makes the deferred write `write`, whole; the error message is the system's text.
Result<void, DestinationStep> write_deferred(const DeferredWrite& write);

}  // namespace tawn::util
