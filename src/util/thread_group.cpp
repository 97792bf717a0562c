#include "util/thread_group.h"

#include <new>
#include <system_error>
#include <utility>

namespace tawn::util {

ThreadGroup::~ThreadGroup() {
  stop();
  wait_for_threads();
}

Result<void, ThreadStartError> ThreadGroup::start(std::size_t threads,
                                                  const std::function<void()>& task) {
  try {
    task_ = task;
    launch(threads);
  } catch (const std::system_error& error) {
    stop();
    return Error<ThreadStartError>{ThreadStartError::SystemRefused, error.what()};
  } catch (const std::bad_alloc&) {
    stop();
    return Error<ThreadStartError>{ThreadStartError::OutOfMemory, "out of memory"};
  }
  return {};
}

void ThreadGroup::start_helpers(std::size_t threads, const std::function<void()>& task) {
  task_ = task;
  try {
    launch(threads > 1 ? threads - 1 : 0);
  } catch (...) {
    // Fewer helpers: a thread fails to start for want of memory as well as of system
    // resources, and either way the runs that did start claim the rest.
  }
}

void ThreadGroup::launch(std::size_t count) {
  threads_.reserve(count);
  while (threads_.size() < count) {
    threads_.emplace_back([this] { run_task(); });
  }
}

std::optional<std::size_t> ThreadGroup::claim() {
  if (stopped()) {
    return std::nullopt;
  }
  const std::size_t part = next_.fetch_add(1, std::memory_order_relaxed);
  if (part >= parts_) {
    return std::nullopt;
  }
  return part;
}

void ThreadGroup::join() {
  wait_for_threads();
  if (failure_) {
    std::rethrow_exception(std::exchange(failure_, nullptr));
  }
}

void ThreadGroup::run_task() {
  // An exception leaving a thread's function ends the process; the calling thread meets it
  // at join instead.
  try {
    task_();
  } catch (...) {
    stop();
    const std::lock_guard<std::mutex> lock(failure_mutex_);
    if (!failure_) {
      failure_ = std::current_exception();
    }
  }
}

void ThreadGroup::wait_for_threads() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

}  // namespace tawn::util
