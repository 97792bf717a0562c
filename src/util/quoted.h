#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tawn::util {

// The quoted form of a user-given text or path used in messages: between double quotes, with
// backslash and double quote escaped, \t \r \n \0 for those controls, \u{hex} for other
// characters that cannot be printed and for combining marks, and \xHH for bytes that are not
// UTF-8 (paths need not be).
std::string quoted_form(std::string_view text);
std::string quoted_path(const std::filesystem::path& path);

}  // namespace tawn::util
