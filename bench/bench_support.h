#pragma once

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Helpers every benchmark program shares.
namespace tawn::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time the calling thread has used: on a machine shared with other work it
// tracks a serial stage's cost better than the wall clock does.
inline double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Ends the benchmark when a stage it measures fails.
[[noreturn]] inline void fail(const char* stage, const std::string& message) {
  std::fprintf(stderr, "%s failed: %s\n", stage, message.c_str());
  std::exit(2);
}

// A memory figure of this process from /proc/self/status ("VmHWM:", "VmRSS:"), in KiB.
inline long rss_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long value = 0;
  while (status >> name) {
    if (name == field) {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

}  // namespace tawn::bench
