#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "util/result.h"

namespace tawn::util {

// Why `ThreadGroup::start` failed: the system refused a thread (the message is its text) or
// memory ran out.
enum class ThreadStartError : std::uint8_t { SystemRefused, OutOfMemory };

// Threads that run one task and share its work out among themselves: each run claims the
// group's parts until none are left or the group stops. A run that ends with an exception
// stops the group, so the other runs end at their next claim, and `join` throws the first such
// exception on the calling thread, where unwinding can still remove temporary files and report
// the run. However the calling thread leaves the group's scope, the group stops and joins its
// threads first: declare it after everything its task touches.
class ThreadGroup {
 public:
  // A group whose work is `parts` parts, handed out by `claim`.
  explicit ThreadGroup(std::size_t parts) : parts_(parts) {}
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // Stops and waits for every thread; an exception `join` has not thrown is dropped.
  ~ThreadGroup();

  // Starts `threads` threads running `task`; call it once. When a thread cannot be started the
  // group stops (the threads started end at their next claim) and the failure is returned.
  Result<void, ThreadStartError> start(std::size_t threads, const std::function<void()>& task);

  // Starts up to `threads - 1` threads running `task`, for the calling thread to join them with
  // `run_here`; call it instead of `start`. When the system starts fewer threads, the runs that
  // do start claim the rest, so the work still gets done.
  void start_helpers(std::size_t threads, const std::function<void()>& task);

  // Runs the task of `start_helpers` on the calling thread; an exception it ends with counts
  // as a helper's and leaves from `join`.
  void run_here() { run_task(); }

  // `start_helpers`, `run_here` and `join`.
  void run_shared(std::size_t threads, const std::function<void()>& task) {
    start_helpers(threads, task);
    run_here();
    join();
  }

  // The next of the parts 0 .. `parts` - 1 for the calling run, each handed out once, in order;
  // none once every part is out or the group has stopped.
  std::optional<std::size_t> claim();

  // Makes every later claim come back empty.
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }

  // Waits for every started thread, then throws the first exception that ended a run (each
  // one once), as if the calling thread had thrown it.
  void join();

 private:
  // Starts threads running `task_` until `count` are started; throws what std::thread throws.
  void launch(std::size_t count);
  void run_task();
  void wait_for_threads();

  std::function<void()> task_;
  const std::size_t parts_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> next_{0};
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace tawn::util
