/*
 * Tracks the identities of files a run reads and of the regular files it writes, so that a
 * destination reaching either can be refused. SystemFileLookup answers identity questions through
 * the platform layer. FileGuard keeps reads_ sorted by identity, each entry with a bitmask of
 * roles, and writes_ as the earlier writes. A destination is turned into a GuardedWrite by locate
 * and checked with read_roles and overwrites_written. Only after that check is it recorded by
 * add_write, so it is never compared with itself.
 */
#include "report/file_guard.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace tawn::report {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutputs[] = {1, 2};

}  // namespace

std::optional<FoundFile> SystemFileLookup::find_path(const std::filesystem::path& path) const {
  auto identity = platform::file_identity(path);
  if (!identity) {
    return std::nullopt;
  }
  auto status = platform::status(path);
  // A failed status counts as not regular.
  return FoundFile{*identity, status && status->type == platform::FileType::Regular};
}

std::optional<platform::FileIdentity> SystemFileLookup::find_descriptor(int descriptor) const {
  return platform::open_regular_file_identity(descriptor);
}

bool SystemFileLookup::share_open_file(int first, int second) const {
  return platform::share_open_file(first, second);
}

void FileGuard::add_reads(std::span<const platform::FileIdentity> identities, ReadRole role) {
  const auto held = static_cast<std::ptrdiff_t>(reads_.size());
  for (const platform::FileIdentity& identity : identities) {
    reads_.emplace_back(identity, role_bit(role));
  }
  // Only the new tail is sorted and then merged into the sorted prefix, keeping reads_ ordered for
  // the lower_bound in read_roles.
  std::sort(reads_.begin() + held, reads_.end());
  std::inplace_merge(reads_.begin(), reads_.begin() + held, reads_.end());
  // One entry per file, holding every role it has.
  auto kept = reads_.begin();
  for (auto read = reads_.begin(); read != reads_.end(); ++read) {
    // Equal identities collapse by OR-ing their bits; a file added as Source and again as
    // IgnoreFile keeps one entry with both roles.
    if (kept != reads_.begin() && std::prev(kept)->first == read->first) {
      std::prev(kept)->second |= read->second;
    } else {
      *kept++ = *read;
    }
  }
  reads_.erase(kept, reads_.end());
}

void FileGuard::add_standard_input(ReadRole role) {
  if (auto identity = lookup_->find_descriptor(kStandardInput)) {
    add_reads(std::span(&*identity, 1), role);
  }
}

void FileGuard::add_standard_outputs() {
  for (const int descriptor : kStandardOutputs) {
    if (auto identity = lookup_->find_descriptor(descriptor)) {
      // Each standard output found is recorded as a regular write with its descriptor.
      writes_.push_back({FoundFile{*identity, true}, descriptor});
    }
  }
}

GuardedWrite FileGuard::locate(const std::filesystem::path& path, int descriptor) const {
  // A negative descriptor means the destination goes by its path.
  if (descriptor < 0) {
    return {lookup_->find_path(path), -1};
  }
  auto identity = lookup_->find_descriptor(descriptor);
  // The number is kept but no file is recorded, so read_roles gives 0 and overwrites_written
  // false.
  if (!identity) {
    return {std::nullopt, descriptor};
  }
  return {FoundFile{*identity, true}, descriptor};
}

ReadRoles FileGuard::read_roles(const GuardedWrite& write) const {
  if (!write.file) {
    return 0;
  }
  const auto at = std::lower_bound(
      reads_.begin(), reads_.end(), write.file->identity, [](const auto& read, const auto& key) {
        return read.first < key;
      });
  return at != reads_.end() && at->first == write.file->identity ? at->second : 0;
}

bool FileGuard::overwrites_written(const GuardedWrite& write) const {
  // Non-regular files are never recorded by add_write, so they never clash here.
  if (!write.file || !write.file->regular) {
    return false;
  }
  return std::any_of(writes_.begin(), writes_.end(), [&](const GuardedWrite& earlier) {
    if (earlier.file->identity != write.file->identity) {
      return false;
    }
    // Two descriptors sharing one open file write one after the other without loss; any other pair
    // on one identity clashes.
    const bool both_descriptors = earlier.descriptor >= 0 && write.descriptor >= 0;
    return !both_descriptors || !lookup_->share_open_file(earlier.descriptor, write.descriptor);
  });
}

void FileGuard::add_write(const GuardedWrite& write) {
  if (write.file && write.file->regular) {
    writes_.push_back(write);
  }
}

}  // namespace tawn::report
