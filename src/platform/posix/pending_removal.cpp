#include "platform/pending_removal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>

namespace tawn::platform::detail {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes the pending files and then lets the signal do what it would have done without this
// handler, so the parent sees the process end by that signal.
extern "C" void remove_pending_files_and_stop(int signal_number) {
  const int saved_errno = errno;
  remove_pending_files();
  ::signal(signal_number, SIG_DFL);
  // Blocked while this handler runs, the signal is delivered as the handler returns.
  ::raise(signal_number);
  errno = saved_errno;
}

}  // namespace

void install_interrupt_handlers() noexcept {
  struct sigaction action {};
  action.sa_handler = remove_pending_files_and_stop;
  sigemptyset(&action.sa_mask);
  // A second stop waits until the files of the first are gone.
  for (const int signal_number : kStopSignals) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (const int signal_number : kStopSignals) {
    struct sigaction previous {};
    // A signal ignored from the start (nohup, a background job) must stay ignored, and one
    // that already has a handler keeps it.
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
        (previous.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

void remove_file_in_handler(const char* path) noexcept {
  (void)::unlink(path);
}

std::uint32_t block_stop_signals() noexcept {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal_number : kStopSignals) {
    sigaddset(&stops, signal_number);
  }
  sigset_t previous;
  sigemptyset(&previous);
  (void)::pthread_sigmask(SIG_BLOCK, &stops, &previous);
  std::uint32_t already_blocked = 0;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (sigismember(&previous, kStopSignals[i]) == 1) {
      already_blocked |= 1U << i;
    }
  }
  return already_blocked;
}

void unblock_stop_signals(std::uint32_t already_blocked) noexcept {
  sigset_t released;
  sigemptyset(&released);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    if ((already_blocked & (1U << i)) == 0) {
      sigaddset(&released, kStopSignals[i]);
    }
  }
  // A stop that came during the hold is delivered here, before this call returns.
  (void)::pthread_sigmask(SIG_UNBLOCK, &released, nullptr);
}

}  // namespace tawn::platform::detail
