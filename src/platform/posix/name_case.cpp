/*
 * POSIX names differ by case, so a path is its own key.
 */
#include "platform/name_case.h"

namespace tawn::platform {

std::filesystem::path name_case_key(const std::filesystem::path& path) {
  return path;
}

}  // namespace tawn::platform
