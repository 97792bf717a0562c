/*
 * An entry is hidden by a leading dot or the system's hidden flag.
 */
#include "platform/file_status.h"

namespace tawn::platform {

bool is_hidden_entry(std::string_view name, bool hidden_attribute) {
  return hidden_attribute || (!name.empty() && name.front() == '.');
}

}  // namespace tawn::platform
