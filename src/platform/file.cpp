#include "platform/file.h"

#include <algorithm>
#include <string>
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

std::size_t grown_read_buffer(std::size_t held, std::uint64_t capacity, std::uint64_t max_size) {
  const std::size_t longest = std::string().max_size();
  const std::size_t most = max_size < longest ? static_cast<std::size_t>(max_size) + 1 : longest;
  if (held >= most) {
    return held;
  }
  if (held == 0) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(capacity, most));
  }
  return std::min(held, most - held) + held;
}

}  // namespace tawn::platform
