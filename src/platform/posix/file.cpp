#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Appends to `text` from `file` until its end, growing `text` from `capacity` on.
OsResult<void> read_to_end(const FileHandle& file, std::string& text, std::size_t capacity) {
  std::size_t size = text.size();
  for (;;) {
    if (size == text.size()) {
      text.resize(size == 0 ? capacity : size * 2);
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

OsResult<std::string, ReadFileError> read_regular_file(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO or device cannot stall the open; only regular files are read,
  // and for them the flag changes nothing.
  auto file = open_file(path, O_RDONLY | O_NONBLOCK);
  if (!file) {
    // A socket cannot be opened at all: it is no more a file than a FIFO is.
    return ReadFileError{file.error().code == ENXIO, file.error()};
  }
  struct stat info {};
  if (::fstat(descriptor(*file), &info) != 0) {
    return ReadFileError{false, OsError{errno}};
  }
  if (S_ISDIR(info.st_mode)) {
    return ReadFileError{false, OsError{EISDIR}};
  }
  if (!S_ISREG(info.st_mode)) {
    return ReadFileError{true, OsError{}};
  }
  // Sized by the file's length, so the common case reads straight into place in one pass.
  const std::size_t capacity =
      info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : kUnknownSizeCapacity;
  std::string text;
  if (auto read = read_to_end(*file, text, capacity); !read) {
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
