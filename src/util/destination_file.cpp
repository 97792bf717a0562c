#include "util/destination_file.h"

#include <utility>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "util/atomic_file.h"

namespace tawn::util {
namespace {

using DestinationError = Error<DestinationStep>;

DestinationError failed(DestinationStep step, platform::OsError error) {
  return DestinationError{step, platform::os_error_message(error)};
}

Result<void, DestinationStep> replace_file(const std::filesystem::path& path,
                                           std::string_view text) {
  auto file = create_atomic_file(path);
  if (!file) {
    return DestinationError{DestinationStep::Open, file.error().message};
  }
  if (auto written = file->write_all(text); !written) {
    // The write error is what the caller needs; a leftover temporary file is only untidy.
    (void)discard_atomic_file(*file);
    return DestinationError{DestinationStep::Write, written.error().message};
  }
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
  if (!device->is_open()) {
    return false;
  }
  if (auto written = write_whole(*device, text); !written) {
    return DestinationError{DestinationStep::Write, written.error().message};
  }
  return true;
}

}  // namespace

Result<std::optional<DescriptorDocument>, DestinationStep> write_destination(
    const std::filesystem::path& path, std::string_view text) {
  const platform::WriteTarget target = platform::classify_write_target(path);
  if (target.kind == platform::WriteTargetKind::OwnDescriptor) {
    if (auto open = platform::check_own_descriptor(target.descriptor); !open) {
      return failed(DestinationStep::Open, open.error());
    }
    return std::optional<DescriptorDocument>(
        DescriptorDocument{target.descriptor, std::string(text), {}});
  }
  if (target.kind == platform::WriteTargetKind::Device) {
    TAWN_TRY_ASSIGN(const bool written, write_device(path, text));
    if (written) {
      return std::optional<DescriptorDocument>();
    }
  }
  // Validation refuses an Unsupported target before the run; one that appears since is left
  // to the replacement, which fails on a directory at the rename.
  TAWN_TRY(replace_file(path, text));
  return std::optional<DescriptorDocument>();
}

Result<void, DestinationStep> write_descriptor_document(const DescriptorDocument& document) {
  if (auto written = platform::write_to_own_descriptor(document.descriptor, document.text);
      !written) {
    return failed(DestinationStep::Write, written.error());
  }
  return {};
}

}  // namespace tawn::util
