/*
 * Runs a function on a new thread with a chosen stack size and blocks until it ends, passing the
 * function and its argument through a Job.
 */
#include "platform/thread.h"

#include <pthread.h>

namespace tawn::platform {

namespace {

struct Job {
  void (*body)(void*);
  void* context;
};

void* run_job(void* argument) {
  const Job& job = *static_cast<const Job*>(argument);
  job.body(job.context);
  return nullptr;
}

}  // namespace

bool run_with_stack(std::size_t stack_bytes, void (*body)(void*), void* context) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  // The job lives in this frame, which outlives the thread because the call joins it before
  // returning.
  Job job{body, context};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_job, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace tawn::platform
