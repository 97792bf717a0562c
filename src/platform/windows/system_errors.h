#pragma once

// System error codes that the MinGW-w64 headers lack.
namespace tawn::platform::windows {

// "An operation is not supported on a directory": a file read met a directory.
inline constexpr int kErrorDirectoryNotSupported = 336;

}  // namespace tawn::platform::windows
