#include "util/helper_threads.h"

#include <system_error>

namespace tawn::util {

HelperThreads::HelperThreads(std::size_t threads, const std::function<void()>& task) {
  if (threads <= 1) {
    return;
  }
  threads_.reserve(threads - 1);
  try {
    while (threads_.size() + 1 < threads) {
      threads_.emplace_back(task);
    }
  } catch (const std::system_error&) {
    // Fewer helpers: the threads that did start, the caller's among them, claim the rest.
  }
}

HelperThreads::~HelperThreads() {
  join();
}

void HelperThreads::join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

}  // namespace tawn::util
