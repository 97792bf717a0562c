#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace tawn::util {

// Threads that run one task beside the calling thread, which runs it too. The task shares the
// work out itself (each run claims parts from a counter until none are left), so when the
// system starts fewer threads than asked, the others simply claim more.
class HelperThreads {
 public:
  // Starts up to `threads - 1` threads running `task` (none for `threads` <= 1).
  HelperThreads(std::size_t threads, const std::function<void()>& task);
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;
  ~HelperThreads();

  // Waits for every started thread.
  void join();

 private:
  std::vector<std::thread> threads_;
};

}  // namespace tawn::util
