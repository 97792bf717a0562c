/*
 * Builds expected texts that differ by system. These cover paths written with the native
 * separator, JSON-escaped and quoted strings, and operating-system error texts. On Windows the
 * error texts come from the platform error functions for fixed codes, and on POSIX they are
 * literal strings.
 */
#include "support/native_text.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/os_error.h"
#endif

namespace tawn::testing {

std::string native_separators(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') {
      c = kSeparator;
    }
  }
  return out;
}

std::string joined_text(const std::filesystem::path& dir, std::string_view relative) {
  std::string text = dir.string();
  // A separator is added only when one is missing: "/tmp/x" and "a.py" give "/tmp/x/a.py", while
  // "/" and "a.py" give "/a.py" and not "//a.py".
  if (text.empty() || text.back() != kSeparator) {
    text.push_back(kSeparator);
  }
  return text.append(relative);
}

std::string json_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Only backslash and quote are escaped, so C:\a becomes C:\\a. Any other character passes
    // through unchanged.
    if (c == '\\' || c == '"') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

std::string quoted(std::string_view text) {
  return "\"" + json_escaped(text) + "\"";
}

#ifdef _WIN32
std::string missing_file_error() {
  return platform::os_error_message(platform::OsError{ERROR_FILE_NOT_FOUND});
}
std::string missing_directory_error() {
  return platform::os_error_message(platform::OsError{ERROR_PATH_NOT_FOUND});
}
std::string directory_in_the_way_error() {
  return platform::os_error_message(platform::OsError{ERROR_ACCESS_DENIED});
}
std::string invalid_name_error() {
  return platform::os_error_text(platform::OsError{ERROR_INVALID_NAME});
}
std::string rejected_write_error() {
  return "error: failed to write standard output: " +
         platform::os_error_text(platform::OsError{ERROR_ACCESS_DENIED}) + "\n";
}
#else
std::string missing_file_error() {
  return "No such file or directory";
}
std::string missing_directory_error() {
  return "No such file or directory";
}
std::string directory_in_the_way_error() {
  return "Is a directory";
}
// Writes to /dev/full fail with ENOSPC, which is error 28 on Linux, hence the fixed text.
std::string rejected_write_error() {
  return "error: failed to write standard output: No space left on device (os error 28)\n";
}
#endif

}  // namespace tawn::testing
