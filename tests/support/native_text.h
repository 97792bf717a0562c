#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// What the binary shows differently on each system: the separator it joins paths with, the
// quoted form of a Windows path, and the operating system's error texts. Expectations built
// from these hold on every system and stay the literal texts on POSIX.
namespace tawn::testing {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// `text` with each "/" written as the system's separator.
std::string native_separators(std::string_view text);

// The text of `dir` and `relative` joined by the system's separator, `relative` as written: a
// path given relative to a directory the binary made absolute.
std::string joined_text(const std::filesystem::path& dir, std::string_view relative);

// The quoted form: between double quotes, each backslash and quote escaped.
std::string quoted(std::string_view text);

// `text` inside a JSON string: each backslash and quote escaped (no control characters here).
std::string json_escaped(std::string_view text);

// The system's texts: for a missing file, a missing directory on the way to a file, and a
// directory that a file cannot replace.
std::string missing_file_error();
std::string missing_directory_error();
std::string directory_in_the_way_error();

#ifdef _WIN32
// The system's text, with its code, for a name that Windows refuses.
std::string invalid_name_error();
#endif

// What the binary says when standard output rejects every write (StreamTarget::DevFull).
std::string rejected_write_error();

}  // namespace tawn::testing
