#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

namespace tawn::platform {

namespace {

int descriptor(const FileHandle& file) {
  return static_cast<int>(file.native());
}

OsResult<FileHandle> open_file(const std::filesystem::path& path, int flags) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return FileHandle(fd);
    }
    if (errno != EINTR) {
      return OsError{errno};
    }
  }
}

// Appends to `text` from `file` until its end, growing `text` from `capacity` on; fails with
// EFBIG once more than `max_size` bytes have come.
OsResult<void> read_to_end(const FileHandle& file,
                           std::string& text,
                           std::uint64_t capacity,
                           std::uint64_t max_size) {
  std::size_t size = text.size();
  for (;;) {
    if (size == text.size()) {
      const std::size_t grown = grown_read_buffer(size, capacity, max_size);
      if (grown == size) {
        return OsError{EFBIG};
      }
      text.resize(grown);
    }
    const ssize_t count = ::read(descriptor(file), text.data() + size, text.size() - size);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return OsError{errno};
    }
    if (count == 0) {
      break;
    }
    size += static_cast<std::size_t>(count);
  }
  text.resize(size);
  return {};
}

// The failure of reading what `info` describes, if any: only a regular file of at most
// `max_size` bytes is read.
std::optional<ReadFileError> refusal(const struct stat& info, std::uint64_t max_size) {
  if (S_ISDIR(info.st_mode)) {
    return ReadFileError{false, OsError{EISDIR}};
  }
  if (!S_ISREG(info.st_mode)) {
    return ReadFileError{true, OsError{}};
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_size) {
    return ReadFileError{false, OsError{EFBIG}};
  }
  return std::nullopt;
}

// `refusal` for the file at `path`, following links, or the failure to look it up.
std::optional<ReadFileError> path_refusal(const std::filesystem::path& path,
                                          std::uint64_t max_size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return ReadFileError{false, OsError{errno}};
  }
  return refusal(info, max_size);
}

// Opens the file at `path`, just found to be a regular file, for reading. The first open does
// not block, in case a FIFO or device has taken the file's place since. It also fails when
// another process holds a lease on the file; if the path still names a regular file, a
// blocking open then waits until the system has broken the lease, which it does in bounded
// time.
OsResult<FileHandle, ReadFileError> open_for_reading(const std::filesystem::path& path,
                                                     std::uint64_t max_size) {
  auto file = open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (file) {
    return std::move(file).value();
  }
  const int code = file.error().code;
  if (code != EWOULDBLOCK && code != EAGAIN) {
    // A socket cannot be opened at all: it is no more a file than a FIFO is.
    return ReadFileError{code == ENXIO, file.error()};
  }
  if (auto refused = path_refusal(path, max_size)) {
    return *refused;
  }
  auto waited = open_file(path, O_RDONLY | O_NOCTTY);
  if (!waited) {
    return ReadFileError{false, waited.error()};
  }
  return std::move(waited).value();
}

constexpr std::size_t kUnknownSizeCapacity = 1 << 16;

}  // namespace

void FileHandle::close() {
  if (native_ != kInvalid) {
    ::close(static_cast<int>(native_));
    native_ = kInvalid;
  }
}

std::size_t file_name_units(std::string_view name) {
  return name.size();
}

OsResult<std::string, ReadFileError> read_regular_file(const std::filesystem::path& path,
                                                       std::uint64_t max_size) {
  // Opening a FIFO's reading end would release a writer waiting for a reader, so the type
  // decides before any open.
  if (auto refused = path_refusal(path, max_size)) {
    return *refused;
  }
  auto file = open_for_reading(path, max_size);
  if (!file) {
    return file.error();
  }
  // What was opened may not be what was looked up.
  struct stat info {};
  if (::fstat(descriptor(*file), &info) != 0) {
    return ReadFileError{false, OsError{errno}};
  }
  if (auto refused = refusal(info, max_size)) {
    return *refused;
  }
  // Sized by the file's length, so the common case reads straight into place in one pass.
  const std::uint64_t capacity =
      info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) + 1 : kUnknownSizeCapacity;
  std::string text;
  if (auto read = read_to_end(*file, text, capacity, max_size); !read) {
    return ReadFileError{false, read.error()};
  }
  return text;
}

OsResult<FileHandle> create_new_file(const std::filesystem::path& path) {
  return open_file(path, O_WRONLY | O_CREAT | O_EXCL);
}

OsResult<std::size_t> write_some(FileHandle& file, std::string_view bytes) {
  for (;;) {
    const ssize_t written = ::write(descriptor(file), bytes.data(), bytes.size());
    if (written >= 0) {
      return static_cast<std::size_t>(written);
    }
    if (errno != EINTR) {
      return OsError{errno};
    }
  }
}

OsResult<void> sync_file(FileHandle& file) {
  if (::fsync(descriptor(file)) != 0) {
    return OsError{errno};
  }
  return {};
}

OsResult<void> copy_permissions(const std::filesystem::path& model, FileHandle& file) {
  struct stat existing {};
  if (::stat(model.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
    return {};
  }
  if (::fchmod(descriptor(file), existing.st_mode & 0777) != 0) {
    return OsError{errno};
  }
  return {};
}

OsResult<void> rename_replacing(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return OsError{errno};
  }
  return {};
}

OsResult<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) {
    return OsError{errno};
  }
  return {};
}

}  // namespace tawn::platform
