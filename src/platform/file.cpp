/*
 * Keeps a file handle owned across moves and reads a stream to its end. read_stream_to_end grows
 * its buffer through grown_read_buffer up to max_size. It then reads one byte aside, which tells a
 * stream that ends from one that is too large.
 */
#include "platform/file.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tawn::platform {

// Only closing differs between systems; owning and handing over a handle does not.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : native_(std::exchange(other.native_, kInvalid)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check a self-move would close the handle it keeps.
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
  // Example: capacity 65536 and max_size 100000 give 65536 at first, then min(65536, 34465) +
  // 65536 = 100001.
  return std::min(held, most - held) + held;
}

OsResult<std::string> read_stream_to_end(const StreamRead& read,
                                         std::uint64_t max_size,
                                         OsError too_large) {
  // What the first read takes at most; the buffer doubles from there.
  constexpr std::size_t kFirstRead = 65536;
  std::string text;
  std::size_t size = 0;
  char beyond = 0;
  for (;;) {
    // The buffer is clamped to max_size here. Once it is full, only the single byte aside is read.
    if (size == text.size() && size < max_size) {
      text.resize(std::min<std::uint64_t>(grown_read_buffer(size, kFirstRead, max_size), max_size));
    }
    const bool full = size == text.size();
    auto taken = full ? read(&beyond, 1) : read(text.data() + size, text.size() - size);
    if (!taken) {
      return taken.error();
    }
    if (*taken == 0) {
      text.resize(size);
      return text;
    }
    if (full) {
      return too_large;
    }
    size += *taken;
  }
}

}  // namespace tawn::platform
