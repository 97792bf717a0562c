#include "platform/file.h"

#include <utility>

namespace tawn::platform {

// Only closing differs between systems; owning and handing over a handle does not.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : native_(std::exchange(other.native_, kInvalid)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, kInvalid);
  }
  return *this;
}

FileHandle::~FileHandle() {
  close();
}

}  // namespace tawn::platform
