#pragma once

#include <filesystem>

namespace tawn::platform {

// `path` as the file system tells names apart, for comparing paths that name files. Windows
// finds one file under names that differ only in case, so there each letter is upper-cased as
// the system's case-blind comparison of names does; POSIX names differ in every byte, so
// there `path` is returned as it is.
std::filesystem::path name_case_key(const std::filesystem::path& path);

}  // namespace tawn::platform
