#include "platform/file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tawn::platform {

namespace {

int descriptor(const FileHandle& file) {
  return static_cast<int>(file.native());
}

OsResult<FileHandle> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0666) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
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

// The number that `name` spells in plain decimal: no sign, no leading zero.
std::optional<int> plain_decimal(std::string_view name) {
  if (name.empty() || (name.size() > 1 && name.front() == '0')) {
    return std::nullopt;
  }
  int number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc() || end != name.data() + name.size() || name.front() == '-') {
    return std::nullopt;
  }
  return number;
}

std::optional<std::string> real_path_text(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return std::nullopt;
  }
  return std::string(resolved);
}

// Whether the resolved folder `folder` is one of the descriptor folders of the process whose
// own folder is `process` (/proc/<pid>): its fd folder or a thread's, /proc/<pid>/task/<tid>/fd.
bool is_descriptor_folder(std::string_view folder, std::string_view process) {
  if (!folder.starts_with(process)) {
    return false;
  }
  folder.remove_prefix(process.size());
  if (folder == "/fd") {
    return true;
  }
  constexpr std::string_view kTask = "/task/";
  if (!folder.starts_with(kTask) || !folder.ends_with("/fd")) {
    return false;
  }
  const std::string_view thread = folder.substr(kTask.size(), folder.size() - kTask.size() - 3);
  return plain_decimal(thread).has_value();
}

// The descriptor that the entry `path` is, when its folder is one of the process's descriptor
// folders; `process` is the process's own folder as the system resolves /proc/self.
std::optional<int> own_descriptor_entry(const std::string& path, const std::string& process) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
  const auto number = plain_decimal(name);
  if (!number) {
    return std::nullopt;
  }
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const auto resolved = real_path_text(folder);
  if (!resolved || !is_descriptor_folder(*resolved, process)) {
    return std::nullopt;
  }
  return number;
}

std::optional<std::string> link_text(const std::string& path) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
  if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Where the link at `path` leads: its text, taken from the link's own folder when relative.
std::optional<std::string> link_destination(const std::string& path) {
  auto text = link_text(path);
  if (!text || text->starts_with('/')) {
    return text;
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? *text : path.substr(0, slash + 1) + *text;
}

// As many links as the system itself follows in one path before it gives up.
constexpr int kLinkLimit = 40;

// The descriptor that the link `path` leads to, through further links, when it leads to one
// of the process's own. Each step is read as text: the system's own descriptor entries are
// links whose text names no path (a pipe, a socket), so only the name of each step tells.
std::optional<int> own_descriptor_behind_link(std::string path, const std::string& process) {
  for (int hop = 0; hop < kLinkLimit; ++hop) {
    auto next = link_destination(path);
    if (!next) {
      return std::nullopt;
    }
    if (auto own = own_descriptor_entry(*next, process)) {
      return own;
    }
    struct stat info {};
    if (::lstat(next->c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return std::nullopt;
    }
    path = std::move(*next);
  }
  return std::nullopt;
}

// What the process's own descriptor `number` takes: writes only when it is open for them (a
// descriptor opened only to name a path takes none either).
WriteTarget descriptor_target(int number) {
  const int flags = ::fcntl(number, F_GETFL);
  bool writable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
#ifdef O_PATH
  writable = writable && (flags & O_PATH) == 0;
#endif
  return {writable ? WriteTargetKind::OwnDescriptor : WriteTargetKind::UnwritableDescriptor,
          number};
}

bool is_device(mode_t mode) {
  return S_ISFIFO(mode) || S_ISCHR(mode);
}

}  // namespace

void FileHandle::close() {
  if (native_ != kInvalid) {
    ::close(static_cast<int>(native_));
    native_ = kInvalid;
  }
}

std::size_t max_file_name_units(const std::filesystem::path& directory) {
  const long limit = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : kMaxFileNameUnits;
}

std::size_t file_name_units(std::string_view name) {
  return name.size();
}

WriteTarget classify_write_target(const std::filesystem::path& path) {
  // Without /proc there are no descriptor entries to name.
  const std::string process = real_path_text("/proc/self").value_or(std::string());
  if (!process.empty()) {
    if (auto own = own_descriptor_entry(path.native(), process)) {
      return descriptor_target(*own);
    }
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
    return {};
  }
  if (S_ISLNK(info.st_mode)) {
    if (!process.empty()) {
      if (auto own = own_descriptor_behind_link(path.native(), process)) {
        return descriptor_target(*own);
      }
    }
    // The system follows the whole chain, also through descriptor entries, which the text of
    // a link does not show; only a link that leads to a regular file or nowhere is replaced.
    struct stat followed {};
    if (::stat(path.c_str(), &followed) != 0 || S_ISREG(followed.st_mode)) {
      return {};
    }
    return {WriteTargetKind::LinkToOther};
  }
  if (is_device(info.st_mode)) {
    return {WriteTargetKind::Device};
  }
  return {WriteTargetKind::Unsupported};
}

OsResult<FileHandle> open_device_for_writing(const std::filesystem::path& path) {
  // Blocking, so that a FIFO's reader is met rather than refused; never a controlling
  // terminal, never through a link, never creating or truncating anything.
  auto file = open_file(path, O_WRONLY | O_NOCTTY | O_NOFOLLOW);
  if (!file) {
    if (file.error().code == ELOOP) {
      return FileHandle();
    }
    return file;
  }
  struct stat info {};
  if (::fstat(descriptor(*file), &info) != 0) {
    return OsError{errno};
  }
  if (!is_device(info.st_mode)) {
    return FileHandle();
  }
  return file;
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
  return open_file(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
}

OsResult<void, WholeWriteError> write_whole(FileHandle::Native file, std::string_view bytes) {
  const int fd = static_cast<int>(file);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) {
      return WholeWriteError{true, OsError{}};
    }
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    // A descriptor inherited in non-blocking mode is full, not broken.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) {
        continue;
      }
      return WholeWriteError{false, OsError{errno}};
    }
    return WholeWriteError{false, OsError{error}};
  }
  return {};
}

OsResult<void> sync_file(FileHandle& file) {
  if (::fsync(descriptor(file)) != 0) {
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
