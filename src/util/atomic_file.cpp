#include "util/atomic_file.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/process.h"
#include "util/path_components.h"

namespace tawn::util {
namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 62 * 2^26 - 1: above it the top six bits would not map uniformly onto the 62 characters.
constexpr std::uint32_t kLargestUniformDraw = 4160749567U;
constexpr std::size_t kRandomCharacters = 6;

IoError system_error(platform::OsError os_error) {
  const std::error_code error = platform::to_error_code(os_error);
  return IoError{error, platform::os_error_message(os_error)};
}

// std::random_device throws when the system offers no entropy source; the clock and the
// process id still separate runs, and create-new turns any clash into a retry.
std::uint32_t operating_system_seed() noexcept {
  try {
    return std::random_device{}();
  } catch (...) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(platform::process_id());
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
  const std::vector<PathComponent> components = split_path_components(target);
  if (components.empty() || components.back().kind != ComponentKind::Normal) {
    return std::nullopt;
  }
  const std::string_view name = components.back().text;
  const auto parent_length = static_cast<std::size_t>(name.data() - target.data());
  return TargetParts{std::string_view(target).substr(0, parent_length), name};
}

// The temporary file holds the whole new content; a failed commit must not leave it beside the
// target. The error worth reporting is the one that failed the commit, not this removal's.
void remove_quietly(const platform::FolderEntry& entry,
                    const std::filesystem::path& temporary,
                    platform::FileHandle& file,
                    platform::PendingRemoval& pending_removal) {
  // Closed first: Windows removes a file still open only once its last handle closes.
  file.close();
  (void)platform::remove_in_folder(entry, temporary);
  pending_removal.disarm();
}

}  // namespace

std::string_view name_part_that_fits(std::string_view name, std::size_t limit) {
  constexpr std::size_t kAddedUnits = 2 + kRandomCharacters;
  const std::size_t room = limit > kAddedUnits ? limit - kAddedUnits : 0;
  std::size_t units = 0;
  std::size_t end = 0;
  while (end < name.size()) {
    std::size_t next = end + 1;
    while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0U) == 0x80U) {
      ++next;
    }
    units += platform::file_name_units(name.substr(end, next - end));
    if (units > room) {
      break;
    }
    end = next;
  }
  return name.substr(0, end);
}

AtomicFile::AtomicFile(platform::FolderEntry entry,
                       std::filesystem::path temporary_name,
                       std::filesystem::path target_path,
                       platform::FileHandle file,
                       platform::PendingRemoval pending_removal)
    : entry_(std::move(entry)),
      temporary_name_(std::move(temporary_name)),
      target_path_(std::move(target_path)),
      file_(std::move(file)),
      pending_removal_(std::move(pending_removal)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : entry_(std::move(other.entry_)),
      temporary_name_(std::move(other.temporary_name_)),
      target_path_(std::move(other.target_path_)),
      file_(std::move(other.file_)),
      pending_removal_(std::move(other.pending_removal_)),
      finalized_(std::exchange(other.finalized_, true)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    if (!finalized_) {
      (void)discard_atomic_file(*this);
    }
    entry_ = std::move(other.entry_);
    temporary_name_ = std::move(other.temporary_name_);
    target_path_ = std::move(other.target_path_);
    file_ = std::move(other.file_);
    pending_removal_ = std::move(other.pending_removal_);
    finalized_ = std::exchange(other.finalized_, true);
  }
  return *this;
}

AtomicFile::~AtomicFile() {
  if (!finalized_) {
    (void)discard_atomic_file(*this);
  }
}

Result<void, std::error_code> write_whole(platform::FileHandle& file, std::string_view bytes) {
  auto written = platform::write_whole(file.native(), bytes);
  if (!written) {
    if (written.error().took_nothing) {
      return IoError{std::make_error_code(std::errc::io_error), "failed to write whole buffer"};
    }
    return system_error(written.error().error);
  }
  return {};
}

Result<void, std::error_code> AtomicFile::write_all(std::string_view bytes) {
  return write_whole(file_, bytes);
}

Result<platform::FolderEntry, std::error_code> open_target_entry(
    const std::filesystem::path& target) {
  // Exact, so that a directory whose name holds an unpaired surrogate keeps it.
  const auto& target_text = exact_path_text(target);
  const std::optional<TargetParts> parts = split_target(target_text);
  if (!parts) {
    return IoError{std::make_error_code(std::errc::invalid_argument), "path is a directory"};
  }
  auto entry = platform::open_folder_entry(path_from_exact_text(std::string(parts->parent)),
                                           path_from_exact_text(std::string(parts->name)));
  if (!entry) {
    return system_error(entry.error());
  }
  return std::move(entry).value();
}

Result<AtomicFile, std::error_code> create_atomic_file(const std::filesystem::path& target) {
  TAWN_TRY_ASSIGN(auto entry, open_target_entry(target));
  return create_atomic_file(target, entry);
}

Result<AtomicFile, std::error_code> create_atomic_file(const std::filesystem::path& target,
                                                       const platform::FolderEntry& entry) {
  const std::string file_name(
      name_part_that_fits(exact_path_text(entry.name), platform::max_file_name_units(entry)));
  for (;;) {
    std::filesystem::path name = path_from_exact_text(candidate_name(file_name));
    // Prepared before the creation, armed only once the file is ours; a stop in between waits
    // for the arming, so it finds the file to remove.
    platform::PendingRemoval pending_removal(entry, name);
    const platform::StopSignalHold hold;
    auto file = platform::create_new_file_in(entry, name);
    if (file) {
      pending_removal.arm();
      return AtomicFile(
          entry, std::move(name), target, std::move(file).value(), std::move(pending_removal));
    }
    if (platform::classify(file.error()) != platform::OsErrorKind::AlreadyExists) {
      return system_error(file.error());
    }
  }
}

Result<void, std::error_code> commit_atomic_file(AtomicFile& file) {
  if (file.finalized_) {
    return {};
  }
  file.finalized_ = true;
  if (auto synced = platform::sync_file(file.file_); !synced) {
    remove_quietly(file.entry_, file.temporary_name_, file.file_, file.pending_removal_);
    return system_error(synced.error());
  }
  // Read just before the rename, so that what the replaced file passes on is what it last had.
  const platform::KeptAttributes kept = platform::kept_attributes(file.entry_);
  if (auto renamed = platform::rename_over_entry(file.entry_, file.temporary_name_, file.file_);
      !renamed) {
    remove_quietly(file.entry_, file.temporary_name_, file.file_, file.pending_removal_);
    return system_error(renamed.error());
  }
  file.pending_removal_.disarm();
  // Only now, in place, may the file be more than its owner's: a temporary file that others
  // could read or write would hand them the content before the rename, or after a failed one.
  auto given = platform::give_kept_attributes(file.file_, kept);
  file.file_.close();
  if (!given) {
    return system_error(given.error());
  }
  return {};
}

Result<void, std::error_code> discard_atomic_file(AtomicFile& file) {
  if (file.finalized_) {
    return {};
  }
  file.finalized_ = true;
  file.file_.close();
  const auto removed = platform::remove_in_folder(file.entry_, file.temporary_name_);
  file.pending_removal_.disarm();
  if (!removed) {
    return system_error(removed.error());
  }
  return {};
}

}  // namespace tawn::util
