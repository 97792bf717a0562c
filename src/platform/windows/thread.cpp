/*
 * Runs a function on a new thread with a chosen stack size and waits for it to finish, so the
 * caller sees it as a plain call with a larger stack.
 */
#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <cstdint>

namespace tawn::platform {

namespace {

struct Job {
  void (*body)(void*);
  void* context;
};

unsigned __stdcall run_job(void* argument) {
  const Job& job = *static_cast<const Job*>(argument);
  job.body(job.context);
  return 0;
}

}  // namespace

bool run_with_stack(std::size_t stack_bytes, void (*body)(void*), void* context) {
  Job job{body, context};
  // The C runtime's thread start, so that the runtime is set up for the thread.
  const std::uintptr_t thread = _beginthreadex(nullptr,
                                               static_cast<unsigned>(stack_bytes),
                                               run_job,
                                               &job,
                                               STACK_SIZE_PARAM_IS_A_RESERVATION,
                                               nullptr);
  // Zero means no thread was created and body never ran.
  if (thread == 0) {
    return false;
  }
  const auto handle = reinterpret_cast<HANDLE>(thread);
  // The wait keeps job, on this frame's stack, alive for as long as run_job reads it.
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  return true;
}

}  // namespace tawn::platform
