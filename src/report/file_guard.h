#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/file_status.h"

namespace tawn::report {

// What a name or descriptor leads to, for the guard.
struct FoundFile {
  platform::FileIdentity identity;
  bool regular = false;  // a regular file, which two writes can overwrite each other in
};

// The questions the guard asks the system, behind one interface so that a table can answer
// them in tests.
class FileLookup {
 public:
  virtual ~FileLookup() = default;
  // What `path` leads to, links followed; none when nothing is there or it cannot be looked at.
  virtual std::optional<FoundFile> find_path(const std::filesystem::path& path) const = 0;
  // The regular file the process's descriptor `descriptor` is open on; none for a closed
  // descriptor or one open on a terminal, pipe or device.
  virtual std::optional<platform::FileIdentity> find_descriptor(int descriptor) const = 0;
  // Whether two of the process's descriptors are one open file (one a duplicate of the other).
  virtual bool share_open_file(int first, int second) const = 0;
};

// The system's answers.
class SystemFileLookup final : public FileLookup {
 public:
  std::optional<FoundFile> find_path(const std::filesystem::path& path) const override;
  std::optional<platform::FileIdentity> find_descriptor(int descriptor) const override;
  bool share_open_file(int first, int second) const override;
};

// What a file the run reads is to it, as the message refusing a destination names it.
enum class ReadRole : std::uint8_t {
  Input,
  Source,
  ActiveBaseline,
  Configuration,
  PassedOverConfiguration,
  IgnoreFile,
  GitFile,
};

// A set of roles, one bit per ReadRole.
using ReadRoles = std::uint8_t;

constexpr ReadRoles role_bit(ReadRole role) {
  return static_cast<ReadRoles>(1U << static_cast<unsigned>(role));
}

// A destination as the guard knows it: the file it reaches and how it is written.
struct GuardedWrite {
  std::optional<FoundFile> file;  // what it reaches; none for nothing there yet
  int descriptor = -1;            // the process's descriptor it is written through, else -1
};

// The files a run reads and those it writes, by identity, so that no name of one (a link, a
// folder reached through a link, another letter case, a descriptor) passes for another file.
// Standard output and error that lead to regular files count as written, standard input as
// read when the run reads it.
class FileGuard {
 public:
  explicit FileGuard(const FileLookup& lookup) : lookup_(&lookup) {}

  // Adds files the run reads, in `role`. Cost: a sort of what is held.
  void add_reads(std::span<const platform::FileIdentity> identities, ReadRole role);
  // Adds the file standard input reads, when it is a regular file, in `role`.
  void add_standard_input(ReadRole role);
  // Adds standard output and error, where they lead to regular files, as written.
  void add_standard_outputs();

  // The destination at `path`, or through the process's `descriptor` when it is not -1.
  GuardedWrite locate(const std::filesystem::path& path, int descriptor) const;
  // The roles of the read file that `write` reaches; 0 when it reaches none. A logarithmic
  // lookup.
  ReadRoles read_roles(const GuardedWrite& write) const;
  // Whether `write` reaches the regular file of an earlier write, other than through one open
  // file (two writes through a descriptor and its duplicate follow one another; two opened
  // apart, or a file replaced under one, lose one). Terminals, pipes and devices never clash
  // here: they are told apart by name.
  bool overwrites_written(const GuardedWrite& write) const;
  // Adds `write` as written.
  void add_write(const GuardedWrite& write);

 private:
  const FileLookup* lookup_;
  std::vector<std::pair<platform::FileIdentity, ReadRoles>> reads_;  // sorted, unique
  std::vector<GuardedWrite> writes_;                                 // regular files only
};

}  // namespace tawn::report
