/*
 * Maps the errno held in an OsError to a portable error kind, to message text and to a
 * std::error_code in the generic category.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace tawn::platform {

OsErrorKind classify(OsError error) {
  switch (error.code) {
    case ENOENT:
      return OsErrorKind::NotFound;
    case ENOTDIR:
      return OsErrorKind::NotADirectory;
    case EISDIR:
      return OsErrorKind::IsADirectory;
    case EEXIST:
      return OsErrorKind::AlreadyExists;
    case EFBIG:
      return OsErrorKind::TooLarge;
    // Any other errno, EACCES for one, falls into Other.
    default:
      return OsErrorKind::Other;
  }
}

std::string os_error_message(OsError error) {
  return std::error_code(error.code, std::generic_category()).message();
}

// A code of 13 gives its strerror text followed by " (os error 13)".
std::string os_error_text(OsError error) {
  return std::string(std::strerror(error.code)) + " (os error " + std::to_string(error.code) + ")";
}

std::error_code to_error_code(OsError error) {
  return {error.code, std::generic_category()};
}

}  // namespace tawn::platform
