#pragma once

#include <string_view>

namespace tawn::util {

// The version tawn reports in --version, in its documents and in the suppression audit.
// project(VERSION) in CMakeLists.txt holds only its numeric part: CMake versions cannot carry
// the pre-release suffix, so this is the one place the full version is written.
inline constexpr std::string_view kVersion = "2.2.0-rc.1";

}  // namespace tawn::util
