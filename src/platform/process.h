#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tawn::platform {

// The program's arguments in UTF-8, the program name first. POSIX passes `argv` through;
// Windows reads the UTF-16 command line instead.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// The value of the environment variable `name` in UTF-8; none when it is not set (an empty
// value is a value).
std::optional<std::string> environment_variable(const std::string& name);

// The number of processors the program may run on, at least 1: a system that does not say
// counts as one processor.
std::uint32_t processor_count();

// The id of this process.
std::uint64_t process_id();

}  // namespace tawn::platform
