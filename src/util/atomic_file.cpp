#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "util/path_components.h"

namespace tawn::util {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 62 * 2^26 - 1: above it the top six bits would not map uniformly onto the 62 characters.
constexpr std::uint32_t kLargestUniformDraw = 4160749567U;
constexpr std::size_t kRandomCharacters = 6;

IoError system_error(int code) {
  std::error_code error(code, std::generic_category());
  return IoError{error, error.message()};
}

// std::random_device throws when the system offers no entropy source; the clock and the
// process id still separate runs, and create-new turns any clash into a retry.
std::uint32_t operating_system_seed() noexcept {
  try {
    return std::random_device{}();
  } catch (...) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(::getpid());
  }
}

std::mt19937& thread_generator() {
  thread_local std::mt19937 generator{operating_system_seed()};
  return generator;
}

char random_name_character() {
  std::mt19937& generator = thread_generator();
  for (;;) {
    const auto value = static_cast<std::uint32_t>(generator());
    if (value <= kLargestUniformDraw) {
      return kNameAlphabet[value >> 26];
    }
  }
}

std::string candidate_name(const std::string& file_name) {
  std::string name = ".";
  name += file_name;
  name += '.';
  for (std::size_t i = 0; i < kRandomCharacters; ++i) {
    name += random_name_character();
  }
  return name;
}

// The target's directory part (as written, possibly empty) and its final name. Trailing
// separators and "." components do not count, so "dir/" names "dir" like "dir" does.
struct TargetParts {
  std::string_view parent;
  std::string_view name;
};

std::optional<TargetParts> split_target(const std::string& target) {
  const std::vector<util::PathComponent> components = util::split_path_components(target);
  if (components.empty() || components.back().kind != util::ComponentKind::Normal) {
    return std::nullopt;
  }
  const std::string_view name = components.back().text;
  const auto parent_length = static_cast<std::size_t>(name.data() - target.data());
  return TargetParts{std::string_view(target).substr(0, parent_length), name};
}

// A replaced file keeps who may read it: a report or baseline kept private must not become
// readable by everyone because the new content came through a fresh file. A new target keeps
// the mode the temporary file was created with.
Result<void, std::error_code> keep_target_permissions(int fd, const std::filesystem::path& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) {
    return {};  // nothing to keep; a failure that matters shows at the rename
  }
  if (::fchmod(fd, existing.st_mode & 0777) != 0) {
    return system_error(errno);
  }
  return {};
}

// The temporary file holds the whole new content; a failed commit must not leave it beside the
// target. The error worth reporting is the one that failed the commit, not this removal's.
void remove_quietly(const std::filesystem::path& temporary) {
  (void)::unlink(temporary.c_str());
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path temporary_path,
                       std::filesystem::path target_path,
                       int fd)
    : temporary_path_(std::move(temporary_path)), target_path_(std::move(target_path)), fd_(fd) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : temporary_path_(std::move(other.temporary_path_)),
      target_path_(std::move(other.target_path_)),
      fd_(std::exchange(other.fd_, -1)),
      finalized_(std::exchange(other.finalized_, true)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    if (!finalized_) {
      (void)discard_atomic_file(*this);
    }
    close_descriptor();
    temporary_path_ = std::move(other.temporary_path_);
    target_path_ = std::move(other.target_path_);
    fd_ = std::exchange(other.fd_, -1);
    finalized_ = std::exchange(other.finalized_, true);
  }
  return *this;
}

AtomicFile::~AtomicFile() {
  if (!finalized_) {
    (void)discard_atomic_file(*this);
  }
  close_descriptor();
}

void AtomicFile::close_descriptor() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Result<void, std::error_code> AtomicFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return system_error(errno);
    }
    if (written == 0) {
      // A write that takes nothing would otherwise spin forever.
      return IoError{std::make_error_code(std::errc::io_error), "failed to write whole buffer"};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<AtomicFile, std::error_code> create_atomic_file(const std::filesystem::path& target) {
  const std::optional<TargetParts> parts = split_target(target.native());
  if (!parts) {
    return IoError{std::make_error_code(std::errc::invalid_argument), "path is a directory"};
  }
  const std::string file_name(parts->name);
  for (;;) {
    std::filesystem::path temporary(std::string(parts->parent) + candidate_name(file_name));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return AtomicFile(std::move(temporary), target, fd);
    }
    if (errno == EEXIST) {
      continue;
    }
    if (errno != EINTR) {
      return system_error(errno);
    }
  }
}

Result<void, std::error_code> commit_atomic_file(AtomicFile& file) {
  if (file.finalized_) {
    return {};
  }
  file.finalized_ = true;
  if (auto moved = keep_target_permissions(file.fd_, file.target_path_); !moved) {
    remove_quietly(file.temporary_path_);
    return moved;
  }
  if (::fsync(file.fd_) != 0) {
    const int error = errno;
    remove_quietly(file.temporary_path_);
    return system_error(error);
  }
  if (std::rename(file.temporary_path_.c_str(), file.target_path_.c_str()) != 0) {
    const int error = errno;
    remove_quietly(file.temporary_path_);
    return system_error(error);
  }
  return {};
}

Result<void, std::error_code> discard_atomic_file(AtomicFile& file) {
  if (file.finalized_) {
    return {};
  }
  file.finalized_ = true;
  if (::unlink(file.temporary_path_.c_str()) != 0) {
    return system_error(errno);
  }
  return {};
}

}  // namespace tawn::util
