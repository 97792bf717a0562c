/*
 * Decides an entry's FileType from its attributes and reparse tag. A name-surrogate tag makes it a
 * link before the directory bit is looked at.
 */
#include "platform/windows/reparse_point.h"

#include <windows.h>

namespace tawn::platform::windows {

FileType entry_type(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag)) {
    return FileType::Symlink;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileType::Directory;
  }
  return FileType::Regular;
}

}  // namespace tawn::platform::windows
