#pragma once

#include <string>

#include "platform/os_error.h"

namespace tawn::baseline {

// The system's texts for the failures the baseline tests provoke. Windows has its own wording,
// which differs between its versions (and Wine), so there the texts come from the system.
#ifdef _WIN32
inline std::string missing_file_text() {
  return platform::os_error_message({2});  // ERROR_FILE_NOT_FOUND
}
inline std::string missing_directory_text() {
  return platform::os_error_message({3});  // ERROR_PATH_NOT_FOUND
}
// Reading refuses a directory before opening it; replacing one is denied by the system.
inline std::string directory_as_file_text() {
  return platform::os_error_message({336});  // ERROR_DIRECTORY_NOT_SUPPORTED
}
inline std::string directory_replaced_text() {
  return platform::os_error_message({5});  // ERROR_ACCESS_DENIED
}
#else
inline std::string missing_file_text() {
  return "No such file or directory";
}
inline std::string missing_directory_text() {
  return "No such file or directory";
}
inline std::string directory_as_file_text() {
  return "Is a directory";
}
inline std::string directory_replaced_text() {
  return "Is a directory";
}
#endif

}  // namespace tawn::baseline
