#pragma once

#include <cstdint>

#include "platform/file_status.h"

namespace tawn::platform::windows {

// The type of an entry from its attributes and, when it is a reparse point, its reparse tag: a
// name surrogate (symbolic link, junction) is a link; any other reparse point (deduplicated,
// cloud or compressed files) is the file or directory it stands for.
FileType entry_type(std::uint32_t attributes, std::uint32_t reparse_tag);

}  // namespace tawn::platform::windows
