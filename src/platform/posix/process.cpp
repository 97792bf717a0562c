#include "platform/process.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tawn::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

std::uint32_t processor_count() {
  // The count is 0 where the system does not tell it, and every use of it sizes some work.
  return std::max(1U, std::thread::hardware_concurrency());
}

std::uint64_t process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

}  // namespace tawn::platform
