// Reads one pyproject.toml text, as configuration lookup does after reading the file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/pyproject.h"
#include "util/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The caller refuses anything else before the TOML reader sees it.
  if (!tawn::util::is_valid_utf8(text)) {
    return 0;
  }
  static_cast<void>(tawn::config::deserialize_pyproject(text));
  return 0;
}
