#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text at the Windows edges: the system speaks UTF-16, tawn UTF-8.
namespace tawn::platform::windows {

// `text` in UTF-8; an unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

// `text` in UTF-8, except that an unpaired surrogate keeps its own three-byte form (as UTF-8
// would write the code point), so that `to_utf16` gives the system's text back exactly. Such a
// text is not valid UTF-8: it is for names that must still reach the system, never for display.
std::string to_utf8_keeping_surrogates(std::wstring_view text);

// `text` in UTF-16; an ill-formed UTF-8 sequence becomes U+FFFD, except the three-byte form of
// a surrogate, which becomes that surrogate.
std::wstring to_utf16(std::string_view text);

}  // namespace tawn::platform::windows
