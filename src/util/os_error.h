#pragma once

#include <string>

namespace tawn::util {

// The operating system's text for `error_number`, with the number after it, as shown inside
// configuration and discovery messages: "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace tawn::util
