#include "platform/name_case.h"

#include <windows.h>

#include <string>

namespace tawn::platform {

std::filesystem::path name_case_key(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.empty()) {
    return path;
  }
  // The invariant locale's upper case is the one the file system compares with, whatever the
  // user's language; it keeps the text's length.
  const int length = static_cast<int>(text.size());
  std::wstring upper(text.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT,
                    LCMAP_UPPERCASE,
                    text.c_str(),
                    length,
                    upper.data(),
                    length,
                    nullptr,
                    nullptr,
                    0) != length) {
    return path;
  }
  return std::filesystem::path(std::move(upper));
}

}  // namespace tawn::platform
