#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace tawn::platform {

struct FolderEntry;
struct PendingRemovalSlot;

// A file that must not outlive the process when the user or the system stops it: while armed,
// any signal that would end the process and can be caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGALRM, SIGXCPU and the rest; on Windows Ctrl+C, Ctrl+Break or closing the
// console) first removes the file and then ends the process as that signal would have, with
// its status. A signal the process was started ignoring, or handles itself, stays as it was.
// Move-only; dropping it disarms it, and it never removes the file itself.
class PendingRemoval {
 public:
  static constexpr std::intptr_t kNoFolder = -1;

  PendingRemoval() = default;
  // Copies `path` (relative to the open folder `folder` when one is given, else to the
  // current directory) and reserves room for it, so that arming afterwards cannot fail. The
  // folder must stay open while armed (POSIX; Windows takes the path alone). Nothing is armed
  // yet.
  explicit PendingRemoval(const std::filesystem::path& path, std::intptr_t folder = kNoFolder);
  // The same for the sibling `name` of `entry`: by its name in the entry's folder, however the
  // folder's path leads later, where the system removes through a folder (POSIX); by the
  // folder's path on Windows, where the held folder stays in place. The entry's folder must
  // stay open while armed.
  PendingRemoval(const FolderEntry& entry, const std::filesystem::path& name);
  PendingRemoval(PendingRemoval&& other) noexcept;
  PendingRemoval& operator=(PendingRemoval&& other) noexcept;
  PendingRemoval(const PendingRemoval&) = delete;
  PendingRemoval& operator=(const PendingRemoval&) = delete;
  ~PendingRemoval();

  // From now on a stop removes the file. Call it once the file exists and is this process's
  // own: a name armed before its creation could remove another program's file. The first
  // call in the process installs the handlers (unless a StopSignalHold did).
  void arm() noexcept;

  // The file is no longer the process's to remove: renamed, removed, or kept on purpose.
  void disarm() noexcept;

 private:
  void release() noexcept;

  std::unique_ptr<std::filesystem::path::value_type[]> path_;
  std::intptr_t folder_ = kNoFolder;
  PendingRemovalSlot* slot_ = nullptr;
  bool armed_ = false;
};

// Holds the stop signals back while a file that a stop must remove is being created, from
// before the create until its name is armed: a stop arriving meanwhile is taken when the hold
// ends, once there is something to remove. Installs the handlers first. Keep the hold short
// and on the thread that creates the file. On Windows, whose console events arrive on a
// thread of their own, it only installs the handler.
class StopSignalHold {
 public:
  StopSignalHold() noexcept;
  StopSignalHold(const StopSignalHold&) = delete;
  StopSignalHold& operator=(const StopSignalHold&) = delete;
  ~StopSignalHold();

 private:
  std::uint64_t already_blocked_ = 0;
};

namespace detail {

// The system halves: installs the handlers once, and removes one file (relative to `folder`
// unless it is kNoFolder) from inside a handler (async-signal-safe, errors ignored).
void install_interrupt_handlers() noexcept;
void remove_file_in_handler(std::intptr_t folder,
                            const std::filesystem::path::value_type* path) noexcept;

// Blocks the stop signals for the calling thread and returns those that were blocked before
// (bit n - 1 for signal n), which the matching unblock leaves blocked. No-ops on Windows.
std::uint64_t block_stop_signals() noexcept;
void unblock_stop_signals(std::uint64_t already_blocked) noexcept;

// Removes every armed file; each is removed once however many handlers run. Async-signal-safe.
void remove_pending_files() noexcept;

}  // namespace detail

}  // namespace tawn::platform
