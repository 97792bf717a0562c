#pragma once

#include <filesystem>
#include <memory>

namespace tawn::platform {

struct PendingRemovalSlot;

// A file that must not outlive the process when the user or the system stops it: while armed,
// SIGINT, SIGTERM, SIGHUP or SIGQUIT (on Windows Ctrl+C, Ctrl+Break or closing the console)
// first removes the file and then ends the process as that stop would have, with the signal's
// status. A signal the process was started ignoring stays ignored. Move-only; dropping it
// disarms it, and it never removes the file itself.
class PendingRemoval {
 public:
  PendingRemoval() = default;
  // Copies `path` (relative paths stay relative to the current directory) and reserves room
  // for it, so that arming afterwards cannot fail. Nothing is armed yet.
  explicit PendingRemoval(const std::filesystem::path& path);
  PendingRemoval(PendingRemoval&& other) noexcept;
  PendingRemoval& operator=(PendingRemoval&& other) noexcept;
  PendingRemoval(const PendingRemoval&) = delete;
  PendingRemoval& operator=(const PendingRemoval&) = delete;
  ~PendingRemoval();

  // From now on a stop removes the file. Call it once the file exists and is this process's
  // own: a name armed before its creation could remove another program's file. The first
  // call in the process installs the handlers.
  void arm() noexcept;

  // The file is no longer the process's to remove: renamed, removed, or kept on purpose.
  void disarm() noexcept;

 private:
  void release() noexcept;

  std::unique_ptr<std::filesystem::path::value_type[]> path_;
  PendingRemovalSlot* slot_ = nullptr;
  bool armed_ = false;
};

namespace detail {

// The system halves: installs the handlers once, and removes one file from inside a handler
// (async-signal-safe, errors ignored).
void install_interrupt_handlers() noexcept;
void remove_file_in_handler(const std::filesystem::path::value_type* path) noexcept;

// Removes every armed file; each is removed once however many handlers run. Async-signal-safe.
void remove_pending_files() noexcept;

}  // namespace detail

}  // namespace tawn::platform
