#include "platform/pending_removal.h"

#include <windows.h>

#include <cstdint>

#include "platform/folder.h"

namespace tawn::platform {

PendingRemoval::PendingRemoval(const FolderEntry& entry, const std::filesystem::path& name)
    : PendingRemoval(entry.folder_path / name) {}

}  // namespace tawn::platform

namespace tawn::platform::detail {
namespace {

// Runs on a thread of its own. Returning FALSE hands the event on to the system's handler,
// which ends the process as it would have without this one.
BOOL WINAPI remove_pending_files_on_stop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      remove_pending_files();
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void install_interrupt_handlers() noexcept {
  // A process started ignoring Ctrl+C never gets that event, so it keeps ignoring it.
  (void)SetConsoleCtrlHandler(remove_pending_files_on_stop, TRUE);
}

void remove_file_in_handler(std::intptr_t /*folder*/, const wchar_t* path) noexcept {
  // A file still open for writing is removed once its handle closes, as the process ends. One
  // already made read-only for its target, as a commit does, must lose that first.
  if (DeleteFileW(path) == 0 && GetLastError() == ERROR_ACCESS_DENIED &&
      SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL) != 0) {
    (void)DeleteFileW(path);
  }
}

// Console events are not signals of the creating thread: there is nothing to hold back.
std::uint64_t block_stop_signals() noexcept {
  return 0;
}

void unblock_stop_signals(std::uint64_t /*already_blocked*/) noexcept {}

}  // namespace tawn::platform::detail
