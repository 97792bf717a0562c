#include "support/child_start.h"

#include <cstdio>

namespace tawn::testing {

namespace {

// The statuses with which the loader ends a process whose program it could not start; a program
// that crashed ends with another (0xC0000005, an access violation), even in a static
// initialiser.
const char* loader_failure(std::uint32_t status) {
  switch (status) {
    case 0xC0000135:
      return "a DLL was not found";
    case 0xC0000142:
      return "a DLL failed to initialise";
    default:
      return nullptr;
  }
}

std::string hex_status(std::uint32_t status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

}  // namespace

std::optional<std::string> failed_start(const ChildStart& start) {
  switch (start.end) {
    case ChildStart::End::NotCreated:
      return "the process was not created (error " + std::to_string(start.code) + ")";
    case ChildStart::End::Exited:
      if (const char* cause = loader_failure(start.code)) {
        return "the loader ended it with status " + hex_status(start.code) + " (" + cause + ")";
      }
      return std::nullopt;
    case ChildStart::End::Watched:
      if (start.cpu_time < kNeverRanCpuTime) {
        return "it used " + std::to_string(start.cpu_time.count()) + " ms of CPU time in " +
               std::to_string(start.watch.count() / 1000) + " s";
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tawn::testing
