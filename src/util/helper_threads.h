#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tawn::util {

// Threads that run one task beside the calling thread, which runs it too. The task shares the
// work out itself (each run claims parts from a counter until none are left), so when the
// system starts fewer threads than asked, the others simply claim more.
class HelperThreads {
 public:
  // Starts up to `threads - 1` threads running a copy of `task` (none for `threads` <= 1).
  HelperThreads(std::size_t threads, const std::function<void()>& task);
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;
  // Waits for every started thread; an exception a helper's run ended with is dropped.
  ~HelperThreads();

  // Waits for every started thread, then throws the first exception that ended a helper's
  // run (std::bad_alloc, say), as if the calling thread's own run had thrown it.
  void join();

 private:
  void run_task();
  void wait_for_threads();

  std::function<void()> task_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace tawn::util
