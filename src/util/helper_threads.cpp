#include "util/helper_threads.h"

#include <utility>

namespace tawn::util {

HelperThreads::HelperThreads(std::size_t threads, const std::function<void()>& task)
    : task_(task) {
  if (threads <= 1) {
    return;
  }
  threads_.reserve(threads - 1);
  try {
    while (threads_.size() + 1 < threads) {
      threads_.emplace_back([this] { run_task(); });
    }
  } catch (...) {
    // Fewer helpers: the threads that did start, the caller's among them, claim the rest.
    // A thread fails to start for want of memory as well as of system resources; either way
    // the work still gets done.
  }
}

HelperThreads::~HelperThreads() {
  wait_for_threads();
}

void HelperThreads::join() {
  wait_for_threads();
  if (failure_) {
    std::rethrow_exception(std::exchange(failure_, nullptr));
  }
}

void HelperThreads::run_task() {
  // An exception leaving a thread's function ends the process; the calling thread meets it
  // at join instead, where unwinding can still remove temporary files and report the run.
  try {
    task_();
  } catch (...) {
    const std::lock_guard<std::mutex> lock(failure_mutex_);
    if (!failure_) {
      failure_ = std::current_exception();
    }
  }
}

void HelperThreads::wait_for_threads() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

}  // namespace tawn::util
