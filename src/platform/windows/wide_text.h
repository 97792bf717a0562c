#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text at the Windows edges: the system speaks UTF-16, tawn UTF-8.
namespace tawn::platform::windows {

// `text` in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

// `text` in UTF-16; an ill-formed UTF-8 sequence becomes U+FFFD.
std::wstring to_utf16(std::string_view text);

}  // namespace tawn::platform::windows
