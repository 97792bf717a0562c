/*
 * Writes one report destination in the way its validated kind asks for. A File is replaced through
 * an AtomicFile, and a Device is written through. For one of the process's own descriptors, the
 * text comes back as a DeferredWrite, which write_deferred makes later. hold_write_target, called
 * between validation and the write, can pin the folder a File will be replaced in. Without a held
 * entry, replace_file opens the folder itself at write time. Every failure carries the
 * DestinationStep it happened in, with the system's text as its message.
 */
#include "util/destination_file.h"

#include <utility>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_status.h"
#include "platform/folder.h"
#include "platform/os_error.h"
#include "util/assert.h"
#include "util/atomic_file.h"

namespace tawn::util {
namespace {

using DestinationError = Error<DestinationStep>;

// Tags an OS failure with the step it happened in, keeping only the system's message text.
DestinationError failed(DestinationStep step, platform::OsError error) {
  return DestinationError{step, platform::os_error_message(error)};
}

Result<void, DestinationStep> replace_file(const std::filesystem::path& path,
                                           const platform::WriteTarget& target,
                                           std::string_view text) {
  // A held entry keeps the replacement in the folder that was checked at validation, even if the
  // path now leads elsewhere; without one, the folder is resolved from `path` now.
  auto file = target.entry ? create_atomic_file(path, *target.entry) : create_atomic_file(path);
  if (!file) {
    return DestinationError{DestinationStep::Open, file.error().message};
  }
  if (auto written = file->write_all(text); !written) {
    // The write error is what the caller needs; a leftover temporary file is only untidy.
    (void)discard_atomic_file(*file);
    return DestinationError{DestinationStep::Write, written.error().message};
  }
  // No discard is needed here, because a commit that fails before the rename already removes the
  // temporary file.
  if (auto committed = commit_atomic_file(*file); !committed) {
    return DestinationError{DestinationStep::Replace, committed.error().message};
  }
  return {};
}

// False when the device was swapped for something else since it was classified.
Result<bool, DestinationStep> write_device(const std::filesystem::path& path,
                                           std::string_view text) {
  auto device = platform::open_device_for_writing(path);
  if (!device) {
    return failed(DestinationStep::Open, device.error());
  }
  // The open succeeded but gave no handle because `path` is no longer the device it was classified
  // as; false makes write_destination replace it as a file instead.
  if (!device->is_open()) {
    return false;
  }
  if (auto written = write_whole(*device, text); !written) {
    return DestinationError{DestinationStep::Write, written.error().message};
  }
  return true;
}

}  // namespace

platform::WriteTarget hold_write_target(const std::filesystem::path& path,
                                        platform::WriteTarget target,
                                        FollowLink follow) {
  if (target.kind != platform::WriteTargetKind::File) {
    return target;
  }
  // When the link cannot be resolved, the entry falls back to `path`'s own folder and name, so the
  // link itself is replaced.
  std::filesystem::path reached = path;
  if (follow == FollowLink::Yes) {
    if (auto resolved = platform::canonical_path(path)) {
      reached = std::move(resolved).value();
    }
  }
  // A folder that cannot be opened leaves `entry` empty, so replace_file reopens it at write time
  // and reports the failure there as an Open step.
  if (auto entry = open_target_entry(reached)) {
    target.entry = std::make_shared<const platform::FolderEntry>(std::move(entry).value());
  }
  return target;
}

Result<std::optional<DeferredWrite>, DestinationStep> write_destination(
    const std::filesystem::path& path,
    const platform::WriteTarget& target,
    std::string_view text,
    std::string failure) {
  switch (target.kind) {
    case platform::WriteTargetKind::OwnDescriptor:
      return std::optional<DeferredWrite>(
          DeferredWrite{target.descriptor, std::string(text), std::move(failure)});
    case platform::WriteTargetKind::Device: {
      TAWN_TRY_ASSIGN(const bool written, write_device(path, text));
      if (written) {
        return std::optional<DeferredWrite>();
      }
      // A swapped device falls through to the file replacement below, like a File.
      break;
    }
    case platform::WriteTargetKind::File:
      break;
    case platform::WriteTargetKind::UnwritableDescriptor:
    case platform::WriteTargetKind::LinkToOther:
    case platform::WriteTargetKind::Unsupported:
      TAWN_ASSERT(false);
      break;
  }
  TAWN_TRY(replace_file(path, target, text));
  return std::optional<DeferredWrite>();
}

Result<void, DestinationStep> write_deferred(const DeferredWrite& write) {
  if (auto written = platform::write_to_own_descriptor(write.descriptor, write.text); !written) {
    return failed(DestinationStep::Write, written.error());
  }
  return {};
}

}  // namespace tawn::util
