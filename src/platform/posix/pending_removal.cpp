#include "platform/pending_removal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/folder.h"

namespace tawn::platform {

PendingRemoval::PendingRemoval(const FolderEntry& entry, const std::filesystem::path& name)
    : PendingRemoval(name, entry.folder->native()) {}

}  // namespace tawn::platform

namespace tawn::platform::detail {
namespace {

// Every signal whose default action ends the process; SIGKILL cannot be caught. Those of a
// program's own faults are here too: a file half written must not outlive a crash either.
constexpr int kStopSignals[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
    SIGPIPE,   SIGXFSZ, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV, SIGSYS,  SIGTRAP,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

static_assert(NSIG <= 65, "a stop signal's bit is its number less one in 64 bits");

// The real-time signals end the process too; their range is known only when the program runs.
template <class Visit>
void for_each_stop_signal(Visit visit) {
  for (const int signal_number : kStopSignals) {
    visit(signal_number);
  }
#ifdef SIGRTMIN
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
#endif
}

sigset_t stop_signal_set() {
  sigset_t stops;
  sigemptyset(&stops);
  for_each_stop_signal([&stops](int signal_number) { sigaddset(&stops, signal_number); });
  return stops;
}

std::uint64_t signal_bit(int signal_number) {
  return std::uint64_t{1} << static_cast<unsigned>(signal_number - 1);
}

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
  // A second stop waits until the files of the first are gone.
  action.sa_mask = stop_signal_set();
  for_each_stop_signal([&action](int signal_number) {
    struct sigaction previous {};
    // A signal ignored from the start (nohup, a background job) must stay ignored, and one
    // that already has a handler keeps it.
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
        (previous.sa_flags & SA_SIGINFO) != 0) {
      return;
    }
    (void)::sigaction(signal_number, &action, nullptr);
  });
}

void remove_file_in_handler(std::intptr_t folder, const char* path) noexcept {
  (void)::unlinkat(
      folder == PendingRemoval::kNoFolder ? AT_FDCWD : static_cast<int>(folder), path, 0);
}

std::uint64_t block_stop_signals() noexcept {
  const sigset_t stops = stop_signal_set();
  sigset_t previous;
  sigemptyset(&previous);
  (void)::pthread_sigmask(SIG_BLOCK, &stops, &previous);
  std::uint64_t already_blocked = 0;
  for_each_stop_signal([&](int signal_number) {
    if (sigismember(&previous, signal_number) == 1) {
      already_blocked |= signal_bit(signal_number);
    }
  });
  return already_blocked;
}

void unblock_stop_signals(std::uint64_t already_blocked) noexcept {
  sigset_t released;
  sigemptyset(&released);
  for_each_stop_signal([&](int signal_number) {
    if ((already_blocked & signal_bit(signal_number)) == 0) {
      sigaddset(&released, signal_number);
    }
  });
  // A stop that came during the hold is delivered here, before this call returns.
  (void)::pthread_sigmask(SIG_UNBLOCK, &released, nullptr);
}

}  // namespace tawn::platform::detail
